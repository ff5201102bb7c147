// Test wrapper for the dashboard's widgets: the shell harness, an account whose favourite market
// really changes when a star is clicked, and fake statistics, browser and clock.
import { useMemo, useState, type ReactNode } from "react";
import { vi } from "vitest";
import { ShellHarness, type HarnessProps } from "../shell/testHarness";
import { AccountContext } from "../vendor/AccountContext";
import type { AccountValue } from "../vendor/accountModel";
import type { PublicStats, User } from "../vendor/apiTypes";
import { DashboardDepsContext, type DashboardDeps } from "./dashboardDeps";

export const USER: User = { id: 7, name: "Ada Trader", email: "ada@example.com", role: "user" };

export function fakeDeps(overrides: Partial<DashboardDeps> = {}): DashboardDeps {
  return {
    statsPublic: vi.fn(async (): Promise<PublicStats> => ({ active_users: 3, total_users: 40, dashboard_video_url: "" })),
    openExternal: vi.fn(),
    now: () => Date.now(),
    storage: () => localStorage,
    communityChannelUrl: "https://t.me/varnel_community",
    ...overrides,
  };
}

interface AccountProps {
  favorite?: string | null;
  role?: string;
  setFavoriteSymbol?: (symbol: string) => void;
  children: ReactNode;
}

function FakeAccount({ favorite = "BOOM500", role = "user", setFavoriteSymbol, children }: AccountProps) {
  const [symbol, setSymbol] = useState<string | null>(favorite);
  const value = useMemo(
    () =>
      ({
        user: { ...USER, role },
        accountStatus: { status: "active", broadcasts: [], favorite_symbol: symbol },
        ready: true,
        configVersion: 1,
        setFavoriteSymbol: async (next: string) => {
          setFavoriteSymbol?.(next);
          setSymbol(next);
        },
      }) as unknown as AccountValue,
    [symbol, role, setFavoriteSymbol],
  );
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}

export interface FixtureProps extends Omit<AccountProps, "children"> {
  deps?: DashboardDeps;
  broker?: HarnessProps["broker"];
  children: ReactNode;
}

export function DashboardFixture({ deps = fakeDeps(), broker, children, ...account }: FixtureProps) {
  return (
    <ShellHarness broker={broker}>
      <FakeAccount {...account}>
        <DashboardDepsContext.Provider value={deps}>{children}</DashboardDepsContext.Provider>
      </FakeAccount>
    </ShellHarness>
  );
}
