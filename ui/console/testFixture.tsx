// Test wrapper for console pages: the shell state (theme), an operator's account value, fake
// operator calls and platform dialogs, and timers the test fires by hand.

import type { ReactNode } from "react";
import { vi, type Mock } from "vitest";
import { ShellStateProvider } from "../shell/ShellStateContext";
import { AccountContext } from "../vendor/AccountContext";
import { TEST_ADMIN } from "../vendor/accountFakeServer";
import type { AccountValue } from "../vendor/accountModel";
import { serverApi } from "../vendor/serverApi";
import { ConsoleDepsProvider, type ConsoleApi, type ConsoleDialogs, type ConsoleTimers } from "./consoleDeps";

type FakeApi = { [K in keyof ConsoleApi]: Mock<ConsoleApi[K]> };

/** Every operator call as a mock that fails with "not faked" unless the test gives an answer. */
export function fakeConsoleApi(answers: Partial<ConsoleApi> = {}): FakeApi {
  const api: Record<string, Mock> = {};
  for (const name of Object.keys(serverApi).filter((key) => key.startsWith("admin"))) {
    const given = (answers as Record<string, (...args: unknown[]) => unknown>)[name];
    api[name] = vi.fn(given ?? (async () => Promise.reject(new Error(`not faked: ${name}`))));
  }
  return api as unknown as FakeApi;
}

export function fakeDialogs(answers: { confirm?: boolean; prompt?: string | null } = {}): {
  [K in keyof ConsoleDialogs]: Mock<ConsoleDialogs[K]>;
} {
  return {
    confirm: vi.fn(() => answers.confirm ?? true),
    prompt: vi.fn(() => (answers.prompt === undefined ? null : answers.prompt)),
    alert: vi.fn(),
  };
}

/** Interval timers that run only when the test calls `fire`. */
export class ManualTimers implements ConsoleTimers {
  private readonly running = new Map<number, () => void>();
  private next = 1;

  readonly setInterval = (run: () => void): unknown => {
    const id = this.next++;
    this.running.set(id, run);
    return id;
  };

  readonly clearInterval = (handle: unknown): void => {
    this.running.delete(handle as number);
  };

  fire(): void {
    for (const run of [...this.running.values()]) run();
  }

  get count(): number {
    return this.running.size;
  }
}

export function operatorAccount(overrides: Partial<AccountValue> = {}): AccountValue {
  const unused = () => Promise.reject(new Error("not used by the console"));
  return {
    user: TEST_ADMIN,
    accountStatus: null,
    ready: true,
    configVersion: 0,
    register: unused,
    login: unused,
    logout: vi.fn(),
    refreshAccountStatus: vi.fn(async () => {}),
    dismissBroadcast: vi.fn(async () => {}),
    setFavoriteSymbol: vi.fn(async () => {}),
    impersonating: null,
    startImpersonating: vi.fn(),
    stopImpersonating: vi.fn(),
    ...overrides,
  };
}

export function ConsoleFixture({
  api,
  dialogs = fakeDialogs(),
  timers = new ManualTimers(),
  account = operatorAccount(),
  children,
}: {
  api: Partial<ConsoleApi>;
  dialogs?: ConsoleDialogs;
  timers?: ConsoleTimers;
  account?: AccountValue;
  children: ReactNode;
}) {
  return (
    <ShellStateProvider>
      <AccountContext.Provider value={account}>
        <ConsoleDepsProvider deps={{ api: api as ConsoleApi, dialogs, timers }}>{children}</ConsoleDepsProvider>
      </AccountContext.Provider>
    </ShellStateProvider>
  );
}
