// The broker session, connection health and balances as the rest of the UI reads them, and what the
// broker needs from the application around it. Broker field names keep the broker's own spelling.

import type { SimAccount } from "../vendor/apiTypes";
import type { ConnectionStatus } from "./types";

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
export type WsStatus = ConnectionStatus;

export type NoticeKind = "good" | "bad" | "info";
export type NoticeId = string | number;

export interface NoticeOptions {
  /** A fixed id replaces the earlier notice with the same id. */
  id?: NoticeId;
  /** Persistent notices stay until dismissed by id. */
  persistent?: boolean;
  sound?: boolean;
}

/** Shows a short notice to the user; the application decides how. */
export type NoticeFn = (msg: string, kind?: NoticeKind, options?: NoticeOptions) => NoticeId;

/** The signed-in Varnel user as the broker needs it: the owner of the stored tokens. */
export interface BrokerUser {
  id: number | string;
  name?: string;
  role?: string;
}

/**
 * What the broker needs from the application around it: who is signed in, the notices, a way
 * back to the dashboard and the Varnel sign-out. The composition root fills it in.
 */
export interface BrokerEnvironment {
  user: BrokerUser | null;
  /** The account's simulated broker account, if the server gave it one. */
  simAccount: SimAccount | null | undefined;
  notify: NoticeFn;
  dismissNotice: (id: NoticeId) => void;
  goToDashboard: () => void;
  signOut: () => void;
}

/** The session: who is connected, the start-up and reconnect flags, and the session actions. */
export interface BrokerSessionValue {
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
}

/** The connection health: the socket, the network and what the user is shown of both. */
export interface BrokerHealthValue {
  wsStatus: WsStatus;
  connectionState: ConnectionHealth;
  hasEverConnected: boolean;
  browserOnline: boolean;
  /**
   * How many times a broker socket has opened. Each account switch and each reconnection opens a
   * new one, and the count shows it even when the gap was too short to be rendered as offline.
   */
  socketOpens: number;
}

/** The balances, which change with every balance message. */
export interface BrokerBalancesValue {
  balances: Balances;
  refreshBalance: (loginId: string) => Promise<void>;
  setBalanceValue: (loginId: string, value: number | string | null) => void;
}
