// The shell state context: theme, advanced mode, navigation, toasts, the symbol handed to the
// trade screen and whether a manual session is live. The broker's session, health and balances
// reach the shell through its own views in shellSeams.tsx.

import { createContext, useContext, type ReactNode } from "react";
import { useShellStateModel } from "./shellState";
import type { ShellState } from "./shellTypes";

/** When true, MainShell shows the broker veil instead of the application while `auth` is null. */
export const REQUIRE_BROKER_SESSION = true;

export const ShellStateContext = createContext<ShellState | null>(null);

export function ShellStateProvider({ children }: { children: ReactNode }) {
  const shell = useShellStateModel();
  return <ShellStateContext.Provider value={shell}>{children}</ShellStateContext.Provider>;
}

export function useShellState(): ShellState {
  const value = useContext(ShellStateContext);
  if (value === null) throw new Error("useShellState must be used inside ShellStateProvider");
  return value;
}
