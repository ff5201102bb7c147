// What the signals screen takes from outside: the Varnel server's catalogue and Telegram calls and
// the default browser. The screen uses the real ones; tests hand in fakes.

import { createContext, useContext } from "react";
import { openExternal } from "../platform/host";
import { serverApi, type ServerApi } from "../vendor/serverApi";

export interface SignalsDeps {
  api: Pick<ServerApi, "botsManifest" | "telegramSignalSubscribe" | "telegramSignalSubscriptions">;
  openExternal: (url: string) => unknown;
}

export const defaultSignalsDeps: SignalsDeps = {
  api: serverApi,
  openExternal: (url) => openExternal(url),
};

export const SignalsDepsContext = createContext<SignalsDeps>(defaultSignalsDeps);

export function useSignalsDeps(): SignalsDeps {
  return useContext(SignalsDepsContext);
}
