// Test wrapper for the account page: the shell harness, the broker session and balances it reads,
// fake server calls and confirm dialog, and a probe that lists the toasts shown.
import type { ReactNode } from "react";
import { vi } from "vitest";
import { BrokerBalancesContext, BrokerSessionContext, INERT_BALANCES, INERT_SESSION } from "../broker/BrokerContext";
import type { Balances, BrokerSessionValue } from "../broker/sessionTypes";
import { ShellHarness, type HarnessProps } from "../shell/testHarness";
import { useShellState } from "../shell/ShellStateContext";
import { SettingsDepsContext, type SettingsDeps } from "./settingsDeps";

export const REAL_ID = "CR90000123";
export const DEMO_ID = "VRTC7654321";

export const BROKER_AUTH = {
  loginid: REAL_ID,
  is_virtual: false,
  account_list: [
    { loginid: REAL_ID, is_virtual: false, currency: "USD" },
    { loginid: DEMO_ID, is_virtual: true, currency: "USD" },
  ],
};

export function fakeSettingsDeps(overrides: Partial<SettingsDeps> = {}): SettingsDeps {
  return {
    derivStatus: vi.fn(async () => ({ attempts_used: 1, attempts_remaining: 2 })),
    documentsGet: vi.fn(async () => ({ content: "Rule one.\nRule two.", version: 1, accepted: true })),
    confirm: vi.fn(() => true),
    ...overrides,
  };
}

function ToastProbe() {
  const { toasts } = useShellState();
  return (
    <ul aria-label="toasts">
      {toasts.map((t) => (
        <li key={t.id} data-kind={t.kind}>
          {t.msg}
        </li>
      ))}
    </ul>
  );
}

export interface SettingsFixtureProps {
  deps?: SettingsDeps;
  session?: Partial<BrokerSessionValue>;
  balances?: Balances;
  account?: HarnessProps["account"];
  support?: HarnessProps["support"];
  children: ReactNode;
}

export function SettingsFixture({
  deps = fakeSettingsDeps(),
  session,
  balances = {},
  account,
  support,
  children,
}: SettingsFixtureProps) {
  return (
    <ShellHarness account={account} support={support}>
      <BrokerSessionContext.Provider value={{ ...INERT_SESSION, auth: BROKER_AUTH, activeLogin: REAL_ID, ...session }}>
        <BrokerBalancesContext.Provider value={{ ...INERT_BALANCES, balances }}>
          <SettingsDepsContext.Provider value={deps}>
            {children}
            <ToastProbe />
          </SettingsDepsContext.Provider>
        </BrokerBalancesContext.Provider>
      </BrokerSessionContext.Provider>
    </ShellHarness>
  );
}
