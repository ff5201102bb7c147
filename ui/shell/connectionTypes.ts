// Types of the connection context: the broker session, connection health and balances, and the
// shell state that every screen reads through useConnection().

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

/** One broker account of the session's account list. */
export interface AccountListEntry {
  loginid: string;
  is_virtual: boolean;
  currency: string;
}

/** The broker session as screens read it. */
export interface AuthRecord {
  loginid: string;
  is_virtual: boolean;
  account_list: AccountListEntry[];
}

export interface BalanceEntry {
  balance: number;
  currency: string;
  is_virtual?: boolean;
}

export type Balances = Readonly<Record<string, BalanceEntry>>;

export type ConnectionHealth = "online" | "degraded" | "offline";
export type WsStatus = "disconnected" | "connecting" | "connected";

export interface BrokerMembers {
  auth: AuthRecord | null;
  activeLogin: string | null;
  beginLogin: () => Promise<void>;
  completeLogin: (text: string) => Promise<AuthRecord>;
  restoreSession: () => Promise<void>;
  switchAccount: (loginId: string) => Promise<void>;
  logout: () => Promise<void>;
  disconnectDeriv: () => Promise<unknown>;
  derivReconcilePending: boolean;
  derivRestoring: boolean;
  derivSessionExpired: boolean;
  wsStatus: WsStatus;
  connectionState: ConnectionHealth;
  hasEverConnected: boolean;
  browserOnline: boolean;
  balances: Balances;
  refreshBalance: (loginId: string) => Promise<void>;
  setBalanceValue: (loginId: string, value: number | string | null) => void;
}

export type ConnectionValue = ShellState & BrokerMembers;
