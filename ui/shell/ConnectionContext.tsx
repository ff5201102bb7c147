// The connection context: the broker session, connection health, balances and the shell state.
// The broker half comes from the broker connection (ui/broker); INERT_BROKER stays for tests that
// render the shell with chosen broker members.

import { createContext, useContext, useMemo, type ReactNode } from "react";
import { useBrokerConnection } from "../broker/useBrokerConnection";
import type { BrokerMembers, ConnectionValue } from "./connectionTypes";
import { useShellStateModel } from "./shellState";

/** When true, MainShell shows the broker veil instead of the application while `auth` is null. */
export const REQUIRE_BROKER_SESSION = true;

const noop = async (): Promise<void> => {};

export const INERT_BROKER: BrokerMembers = {
  auth: null,
  activeLogin: null,
  beginLogin: noop,
  completeLogin: () => Promise.reject(new Error("Deriv login is not available yet")),
  restoreSession: noop,
  switchAccount: noop,
  logout: noop,
  disconnectDeriv: noop,
  derivReconcilePending: false,
  derivRestoring: false,
  derivSessionExpired: false,
  wsStatus: "disconnected",
  connectionState: "offline",
  hasEverConnected: false,
  browserOnline: typeof navigator === "undefined" ? true : navigator.onLine,
  balances: {},
  refreshBalance: noop,
  setBalanceValue: () => {},
};

export const ConnectionContext = createContext<ConnectionValue | null>(null);

export function ConnectionProvider({ children }: { children: ReactNode }) {
  const shell = useShellStateModel();
  const broker = useBrokerConnection(shell);
  const value = useMemo<ConnectionValue>(() => ({ ...broker, ...shell }), [broker, shell]);
  return <ConnectionContext.Provider value={value}>{children}</ConnectionContext.Provider>;
}

export function useConnection(): ConnectionValue {
  const value = useContext(ConnectionContext);
  if (value === null) throw new Error("useConnection must be used inside ConnectionProvider");
  return value;
}
