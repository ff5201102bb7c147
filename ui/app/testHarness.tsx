// Test wrapper for broker views inside the shell: the real shell state, chosen broker members in
// the broker's own contexts, the environment and the shell's views wired as the root wires them.

import type { ReactNode } from "react";
import {
  BrokerBalancesContext,
  BrokerEnvironmentContext,
  BrokerHealthContext,
  BrokerSessionContext,
  INERT_BALANCES,
  INERT_HEALTH,
  INERT_SESSION,
} from "../broker/BrokerContext";
import type { BrokerBalancesValue, BrokerHealthValue, BrokerSessionValue } from "../broker/sessionTypes";
import type { ShellAccount, ShellSupport } from "../shell/shellSeams";
import { useShellAccount } from "../shell/shellSeams";
import { ShellHarness } from "../shell/testHarness";
import { BrokerShellBridge, useBrokerEnvironmentOf } from "./ConnectionRoot";

export type BrokerMembers = BrokerSessionValue & BrokerHealthValue & BrokerBalancesValue;

export interface AppHarnessProps {
  broker?: Partial<BrokerMembers>;
  account?: Partial<ShellAccount>;
  support?: Partial<ShellSupport>;
  children: ReactNode;
}

function ChosenBroker({ broker = {}, children }: { broker?: Partial<BrokerMembers>; children: ReactNode }) {
  const { user, logout } = useShellAccount();
  const environment = useBrokerEnvironmentOf({ user, logout });
  const {
    wsStatus,
    connectionState,
    hasEverConnected,
    browserOnline,
    socketOpens,
    balances,
    refreshBalance,
    setBalanceValue,
    ...session
  } = broker;
  const health: BrokerHealthValue = {
    wsStatus: wsStatus ?? INERT_HEALTH.wsStatus,
    connectionState: connectionState ?? INERT_HEALTH.connectionState,
    hasEverConnected: hasEverConnected ?? INERT_HEALTH.hasEverConnected,
    browserOnline: browserOnline ?? INERT_HEALTH.browserOnline,
    socketOpens: socketOpens ?? INERT_HEALTH.socketOpens,
  };
  const balanceValue: BrokerBalancesValue = {
    balances: balances ?? INERT_BALANCES.balances,
    refreshBalance: refreshBalance ?? INERT_BALANCES.refreshBalance,
    setBalanceValue: setBalanceValue ?? INERT_BALANCES.setBalanceValue,
  };
  return (
    <BrokerEnvironmentContext.Provider value={environment}>
      <BrokerSessionContext.Provider value={{ ...INERT_SESSION, ...session }}>
        <BrokerHealthContext.Provider value={health}>
          <BrokerBalancesContext.Provider value={balanceValue}>
            <BrokerShellBridge>{children}</BrokerShellBridge>
          </BrokerBalancesContext.Provider>
        </BrokerHealthContext.Provider>
      </BrokerSessionContext.Provider>
    </BrokerEnvironmentContext.Provider>
  );
}

export function AppHarness({ broker, account, support, children }: AppHarnessProps) {
  return (
    <ShellHarness account={account} support={support}>
      <ChosenBroker broker={broker}>{children}</ChosenBroker>
    </ShellHarness>
  );
}
