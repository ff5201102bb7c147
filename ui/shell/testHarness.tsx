// Test wrapper: the real shell state with chosen broker, account and support views.

import type { ReactNode } from "react";
import {
  NO_ACCOUNT,
  NO_BALANCES,
  NO_BROKER_SESSION,
  NO_CONNECTION,
  NO_SUPPORT,
  ShellAccountContext,
  ShellBalancesContext,
  ShellBrokerSessionContext,
  ShellConnectionContext,
  ShellSupportContext,
  type ShellAccount,
  type ShellBalances,
  type ShellBrokerSession,
  type ShellConnection,
  type ShellSupport,
} from "./shellSeams";
import { ShellStateProvider } from "./ShellStateContext";

/** The broker views in one record, split over their contexts by the harness. */
export type ShellBrokerViews = ShellBrokerSession & ShellConnection & ShellBalances;

export interface HarnessProps {
  broker?: Partial<ShellBrokerViews>;
  account?: Partial<ShellAccount>;
  support?: Partial<ShellSupport>;
  children: ReactNode;
}

export function ShellHarness({ broker = {}, account, support, children }: HarnessProps) {
  const { connectionState, hasEverConnected, balances, ...session } = broker;
  const connection: ShellConnection = {
    connectionState: connectionState ?? NO_CONNECTION.connectionState,
    hasEverConnected: hasEverConnected ?? NO_CONNECTION.hasEverConnected,
  };
  return (
    <ShellAccountContext.Provider value={{ ...NO_ACCOUNT, ...account }}>
      <ShellSupportContext.Provider value={{ ...NO_SUPPORT, ...support }}>
        <ShellBrokerSessionContext.Provider value={{ ...NO_BROKER_SESSION, ...session }}>
          <ShellConnectionContext.Provider value={connection}>
            <ShellBalancesContext.Provider value={{ balances: balances ?? NO_BALANCES.balances }}>
              <ShellStateProvider>{children}</ShellStateProvider>
            </ShellBalancesContext.Provider>
          </ShellConnectionContext.Provider>
        </ShellBrokerSessionContext.Provider>
      </ShellSupportContext.Provider>
    </ShellAccountContext.Provider>
  );
}
