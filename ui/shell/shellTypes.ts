// Types of the shell state that screens read through useShellState(): theme, advanced mode,
// navigation, toasts and the hand-over between screens.

import type { NavId } from "./nav";

export type Theme = "dark" | "light";
export type ToastKind = "good" | "bad" | "info";
export type ToastId = string | number;

export interface ToastRecord {
  id: ToastId;
  msg: string;
  kind: ToastKind;
  sound: boolean;
}

export interface ToastOptions {
  /** A fixed id replaces the earlier toast with the same id. */
  id?: ToastId;
  /** Persistent toasts stay until dismissed by id. */
  persistent?: boolean;
  /** Play the "receive" sound when the toast is first shown (unless muted). */
  sound?: boolean;
}

export type ToastFn = (msg: string, kind?: ToastKind, options?: ToastOptions) => ToastId;

export interface ShellState {
  theme: Theme;
  setTheme: (theme: Theme) => void;
  advancedMode: boolean;
  setAdvancedMode: (on: boolean) => void;
  nav: NavId;
  setNav: (nav: NavId) => void;
  toasts: readonly ToastRecord[];
  toast: ToastFn;
  dismissToast: (id: ToastId) => void;
  pendingSymbol: string | null;
  setPendingSymbol: (symbol: string | null) => void;
  anyLiveSession: boolean;
  setAnyLiveSession: (live: boolean) => void;
}
