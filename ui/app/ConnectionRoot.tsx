// Where the shell and the broker meet. The shell state and the broker connection each have their
// own provider; this module mounts both, gives the broker its environment (the signed-in user, the
// shell's toasts and navigation, the Varnel sign-out) and hands the broker's session, health and
// balances to the shell's views, one context each, so a balance message re-renders only the
// components that read balances. Neither ui/shell nor ui/broker imports the other.

import { useContext, useMemo, type ReactNode } from "react";
import { BrokerProvider, useBrokerBalances, useBrokerHealth, useBrokerSession } from "../broker/BrokerContext";
import { BrokerConnectVeil } from "../broker/ConnectVeil";
import type { BrokerEnvironment, BrokerUser } from "../broker/sessionTypes";
import { BrandMark } from "../shell/BrandMark";
import {
  ShellBalancesContext,
  ShellBrokerSessionContext,
  ShellConnectionContext,
  ShellVeilContext,
  type ShellVeilProps,
} from "../shell/shellSeams";
import { ShellStateProvider, useShellState } from "../shell/ShellStateContext";
import type { SimAccount } from "../vendor/apiTypes";
import { AccountContext } from "../vendor/AccountContext";

/** The account as the broker's environment needs it. */
export interface EnvironmentAccount {
  user: BrokerUser | null;
  simAccount?: SimAccount | null;
  logout: () => void;
}

/** The broker's environment from the account and the shell state; stable while neither changes. */
export function useBrokerEnvironmentOf({ user, simAccount, logout }: EnvironmentAccount): BrokerEnvironment {
  const { toast, dismissToast, setNav } = useShellState();
  return useMemo<BrokerEnvironment>(
    () => ({
      user,
      simAccount,
      notify: toast,
      dismissNotice: dismissToast,
      goToDashboard: () => setNav("dashboard"),
      signOut: logout,
    }),
    [user, simAccount, toast, dismissToast, setNav, logout],
  );
}

function RootConnectVeil(props: ShellVeilProps) {
  return <BrokerConnectVeil {...props} brand={<BrandMark />} />;
}

// One component per view: each re-renders only with its own broker context.
function SessionView({ children }: { children: ReactNode }) {
  return <ShellBrokerSessionContext.Provider value={useBrokerSession()}>{children}</ShellBrokerSessionContext.Provider>;
}

function HealthView({ children }: { children: ReactNode }) {
  return <ShellConnectionContext.Provider value={useBrokerHealth()}>{children}</ShellConnectionContext.Provider>;
}

function BalancesView({ children }: { children: ReactNode }) {
  return <ShellBalancesContext.Provider value={useBrokerBalances()}>{children}</ShellBalancesContext.Provider>;
}

/** Gives the shell its views of the broker contexts above it, and the broker's connect veil. */
export function BrokerShellBridge({ children }: { children: ReactNode }) {
  return (
    <ShellVeilContext.Provider value={RootConnectVeil}>
      <SessionView>
        <HealthView>
          <BalancesView>{children}</BalancesView>
        </HealthView>
      </SessionView>
    </ShellVeilContext.Provider>
  );
}

const signedOut = () => {};

function RootBroker({ children }: { children: ReactNode }) {
  const account = useContext(AccountContext);
  const environment = useBrokerEnvironmentOf({
    user: account?.user ?? null,
    simAccount: account?.accountStatus?.sim_account,
    logout: account?.logout ?? signedOut,
  });
  return (
    <BrokerProvider environment={environment}>
      <BrokerShellBridge>{children}</BrokerShellBridge>
    </BrokerProvider>
  );
}

/** The shell state, the broker connection and the views between them. Sits inside AccountProvider. */
export function ConnectionRoot({ children }: { children: ReactNode }) {
  return (
    <ShellStateProvider>
      <RootBroker>{children}</RootBroker>
    </ShellStateProvider>
  );
}
