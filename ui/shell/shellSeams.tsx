// The narrow views of the account, support and broker contexts that the shell reads.
// AccountProvider (ui/vendor/AccountContext.tsx) provides the account view; the composition root
// (ui/app) provides the broker views from the broker's own contexts, one view per context, so a
// balance message reaches only the balance readers; SupportProvider (ui/support) fills the support
// view. Without a provider they report "nobody signed in", "no broker session" and "nothing new",
// which is what the shell's own tests render against.

import { createContext, useContext, type ComponentType } from "react";

export interface ShellUser {
  id: number;
  name?: string;
  email?: string;
  role?: string;
}

export interface ShellAccount {
  user: ShellUser | null;
  /** Number of the account status's broadcasts, shown as the dashboard badge. */
  broadcastCount: number;
  logout: () => void;
  /** The operator's own record while viewing the application as `user`, else null. */
  impersonating: { adminUser: ShellUser } | null;
  stopImpersonating: () => void;
}

export interface ShellSupport {
  unread: number;
  muted: boolean;
  /** Turns the support sounds off or on; the account page's switch calls it. */
  setMuted?: (muted: boolean) => void;
}

export const NO_ACCOUNT: ShellAccount = {
  user: null,
  broadcastCount: 0,
  logout: () => {},
  impersonating: null,
  stopImpersonating: () => {},
};

export const NO_SUPPORT: ShellSupport = { unread: 0, muted: false };

export const ShellAccountContext = createContext<ShellAccount>(NO_ACCOUNT);
export const ShellSupportContext = createContext<ShellSupport>(NO_SUPPORT);

export function useShellAccount(): ShellAccount {
  return useContext(ShellAccountContext);
}

export function useShellSupport(): ShellSupport {
  return useContext(ShellSupportContext);
}

/** One account of the broker session, as the balance pills read it. */
export interface ShellBrokerAccount {
  loginid: string;
  is_virtual: boolean;
  currency: string;
}

export interface ShellBrokerAuth {
  loginid: string;
  is_virtual: boolean;
  account_list: readonly ShellBrokerAccount[];
}

/** The broker session: who is connected, whether the veil is needed, and the two actions the shell starts. */
export interface ShellBrokerSession {
  auth: ShellBrokerAuth | null;
  activeLogin: string | null;
  derivRestoring: boolean;
  derivReconcilePending: boolean;
  derivSessionExpired: boolean;
  restoreSession: () => Promise<void>;
  switchAccount: (loginId: string) => Promise<void>;
}

export type ShellConnectionState = "online" | "degraded" | "offline";

export interface ShellConnection {
  connectionState: ShellConnectionState;
  hasEverConnected: boolean;
}

export interface ShellBalance {
  balance: number;
  currency: string;
}

export interface ShellBalances {
  balances: Readonly<Record<string, ShellBalance>>;
}

export interface ShellVeilProps {
  reconcilePending: boolean;
  sessionExpired: boolean;
}

const noop = async (): Promise<void> => {};

export const NO_BROKER_SESSION: ShellBrokerSession = {
  auth: null,
  activeLogin: null,
  derivRestoring: false,
  derivReconcilePending: false,
  derivSessionExpired: false,
  restoreSession: noop,
  switchAccount: noop,
};

export const NO_CONNECTION: ShellConnection = { connectionState: "offline", hasEverConnected: false };
export const NO_BALANCES: ShellBalances = { balances: {} };

/** Without a broker, the veil only says that a broker connection is needed. */
function NoBrokerVeil({ reconcilePending, sessionExpired }: ShellVeilProps) {
  return (
    <div className="veil">
      <div className="veil-card" role="status">
        {reconcilePending || sessionExpired ? "Reconnect your Deriv account" : "Connect your Deriv account"}
      </div>
    </div>
  );
}

export const ShellBrokerSessionContext = createContext<ShellBrokerSession>(NO_BROKER_SESSION);
export const ShellConnectionContext = createContext<ShellConnection>(NO_CONNECTION);
export const ShellBalancesContext = createContext<ShellBalances>(NO_BALANCES);
/** What MainShell shows while no broker session exists: the broker's connect veil, placed by the root. */
export const ShellVeilContext = createContext<ComponentType<ShellVeilProps>>(NoBrokerVeil);

export function useShellBrokerSession(): ShellBrokerSession {
  return useContext(ShellBrokerSessionContext);
}

export function useShellConnection(): ShellConnection {
  return useContext(ShellConnectionContext);
}

export function useShellBalances(): ShellBalances {
  return useContext(ShellBalancesContext);
}

export function useShellVeil(): ComponentType<ShellVeilProps> {
  return useContext(ShellVeilContext);
}

/** The attached bot, as the questions before leaving name it. */
export interface ShellLiveBot {
  name: string;
  /** Not stopped; false for a stopped bot that is still closing its trades. */
  running: boolean;
  /** Not stopped, but paused (by the user, a lost connection, or another account in use). */
  paused?: boolean;
  openTrades: number;
  /** Labels of the markets of its open trades. */
  markets: readonly string[];
}

/** Trades open at the broker and the bot, as the questions before leaving name them. */
export interface ShellLiveTradesSummary {
  count: number;
  /** Labels of the markets with live trades. */
  markets: readonly string[];
  /** The bot that is running or still closing trades; none by default. */
  bot?: ShellLiveBot | null;
  /** A demo-role user's simulated trades: nothing of them is at Deriv. */
  simulated?: boolean;
}

/**
 * What the question is for: leaving (signing out, closing the window, removing the Deriv link)
 * concerns everything live; switching account only what the login in use leaves behind.
 */
export type ShellLiveTradesPurpose = "leave" | "switch";

/**
 * The live trades and the bot the questions before leaving warn about, and the action that stops
 * the bot and closes every trade. The composition root fills it; without it nothing is live.
 */
export interface ShellLiveTrades {
  summary: (purpose?: ShellLiveTradesPurpose) => ShellLiveTradesSummary;
  /**
   * Stops the bot the summary for `purpose` names and closes every trade; resolves once all are
   * closed, rejects with the reason some are still open.
   */
  closeAll: (purpose?: ShellLiveTradesPurpose) => Promise<void>;
}

/** Whether a question is due at all: a live trade, or a bot that runs or still closes trades. */
export function hasLiveWork(summary: ShellLiveTradesSummary): boolean {
  return summary.count > 0 || (summary.bot !== undefined && summary.bot !== null);
}

export const NO_LIVE_TRADES: ShellLiveTrades = {
  summary: () => ({ count: 0, markets: [] }),
  closeAll: noop,
};

export const ShellLiveTradesContext = createContext<ShellLiveTrades>(NO_LIVE_TRADES);

export function useShellLiveTrades(): ShellLiveTrades {
  return useContext(ShellLiveTradesContext);
}
