// The broker's three contexts: the session, the connection health and the balances. One provider
// runs the connection and hands each part to its own context, so a balance message re-renders only
// the components that read balances. The environment (user, notices, sign-out) comes from the
// composition root; the login card and the veil read it through useBrokerEnvironment().

import { createContext, useContext, type ReactNode } from "react";
import type { BrokerBalancesValue, BrokerEnvironment, BrokerHealthValue, BrokerSessionValue } from "./sessionTypes";
import { useBrokerConnection } from "./useBrokerConnection";

export const BrokerSessionContext = createContext<BrokerSessionValue | null>(null);
export const BrokerHealthContext = createContext<BrokerHealthValue | null>(null);
export const BrokerBalancesContext = createContext<BrokerBalancesValue | null>(null);
export const BrokerEnvironmentContext = createContext<BrokerEnvironment | null>(null);

export function BrokerProvider({ environment, children }: { environment: BrokerEnvironment; children: ReactNode }) {
  const { session, health, balances } = useBrokerConnection(environment);
  return (
    <BrokerEnvironmentContext.Provider value={environment}>
      <BrokerSessionContext.Provider value={session}>
        <BrokerHealthContext.Provider value={health}>
          <BrokerBalancesContext.Provider value={balances}>{children}</BrokerBalancesContext.Provider>
        </BrokerHealthContext.Provider>
      </BrokerSessionContext.Provider>
    </BrokerEnvironmentContext.Provider>
  );
}

function required<T>(value: T | null, hook: string): T {
  if (value === null) throw new Error(`${hook} must be used inside BrokerProvider`);
  return value;
}

export function useBrokerSession(): BrokerSessionValue {
  return required(useContext(BrokerSessionContext), "useBrokerSession");
}

export function useBrokerHealth(): BrokerHealthValue {
  return required(useContext(BrokerHealthContext), "useBrokerHealth");
}

export function useBrokerBalances(): BrokerBalancesValue {
  return required(useContext(BrokerBalancesContext), "useBrokerBalances");
}

export function useBrokerEnvironment(): BrokerEnvironment {
  return required(useContext(BrokerEnvironmentContext), "useBrokerEnvironment");
}

const noop = async (): Promise<void> => {};

/** A session that never connects, for rendering broker views with chosen members in tests. */
export const INERT_SESSION: BrokerSessionValue = {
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
};

export const INERT_HEALTH: BrokerHealthValue = {
  wsStatus: "disconnected",
  connectionState: "offline",
  hasEverConnected: false,
  browserOnline: typeof navigator === "undefined" ? true : navigator.onLine,
  socketOpens: 0,
};

export const INERT_BALANCES: BrokerBalancesValue = { balances: {}, refreshBalance: noop, setBalanceValue: () => {} };
