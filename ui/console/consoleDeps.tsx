// What the console pages need from outside: the server's operator calls, the platform's confirm,
// prompt and alert dialogs, and the clock for polls. The real ones by default; tests give fakes
// through ConsoleDepsProvider.

import { createContext, useContext, type ReactNode } from "react";
import { serverApi, type ServerApi } from "../vendor/serverApi";

type AdminMethod = Extract<keyof ServerApi, `admin${string}`>;

/** The operator calls of the server client. */
export type ConsoleApi = Pick<ServerApi, AdminMethod>;

/** The platform's blocking dialogs; `prompt` gives null when cancelled. */
export interface ConsoleDialogs {
  confirm: (message: string) => boolean;
  prompt: (message: string) => string | null;
  alert: (message: string) => void;
}

export interface ConsoleTimers {
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

export interface ConsoleDeps {
  api: ConsoleApi;
  dialogs: ConsoleDialogs;
  timers: ConsoleTimers;
}

export const browserDialogs: ConsoleDialogs = {
  confirm: (message) => window.confirm(message),
  prompt: (message) => window.prompt(message),
  alert: (message) => window.alert(message),
};

const browserTimers: ConsoleTimers = {
  setInterval: (run, ms) => window.setInterval(run, ms),
  clearInterval: (handle) => window.clearInterval(handle as number),
};

const defaultDeps: ConsoleDeps = { api: serverApi, dialogs: browserDialogs, timers: browserTimers };

const ConsoleDepsContext = createContext<ConsoleDeps>(defaultDeps);

export function ConsoleDepsProvider({ deps, children }: { deps: Partial<ConsoleDeps>; children: ReactNode }) {
  return <ConsoleDepsContext.Provider value={{ ...defaultDeps, ...deps }}>{children}</ConsoleDepsContext.Provider>;
}

export function useConsoleDeps(): ConsoleDeps {
  return useContext(ConsoleDepsContext);
}

/** The message of a failed call, or the page's own words when it has none. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  return fallback;
}
