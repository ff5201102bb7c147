// Test wrapper: the real shell state with chosen broker members and account/support seams.

import type { ReactNode } from "react";
import { ConnectionContext, INERT_BROKER } from "./ConnectionContext";
import type { BrokerMembers } from "./connectionTypes";
import { NO_ACCOUNT, NO_SUPPORT, ShellAccountContext, ShellSupportContext, type ShellAccount, type ShellSupport } from "./shellSeams";
import { useShellStateModel } from "./shellState";

export interface HarnessProps {
  broker?: Partial<BrokerMembers>;
  account?: Partial<ShellAccount>;
  support?: Partial<ShellSupport>;
  children: ReactNode;
}

export function ShellHarness({ broker, account, support, children }: HarnessProps) {
  const shell = useShellStateModel();
  return (
    <ShellAccountContext.Provider value={{ ...NO_ACCOUNT, ...account }}>
      <ShellSupportContext.Provider value={{ ...NO_SUPPORT, ...support }}>
        <ConnectionContext.Provider value={{ ...INERT_BROKER, ...broker, ...shell }}>{children}</ConnectionContext.Provider>
      </ShellSupportContext.Provider>
    </ShellAccountContext.Provider>
  );
}
