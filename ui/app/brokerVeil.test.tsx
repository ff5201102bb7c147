import { render, screen } from "@testing-library/react";
import { MainShell } from "../shell/MainShell";
import type { ShellAccount } from "../shell/shellSeams";
import { AppHarness, type BrokerMembers } from "./testHarness";

// MainShell with the broker's veil placed as the root places it.
vi.mock("../platform/host", () => ({ openExternal: vi.fn(async () => {}) }));
vi.mock("../shell/screens", async () => {
  const { placeholderFor } = await import("../shell/PlaceholderScreen");
  const ids = ["dashboard", "trade", "charts", "signals", "reviews", "support", "account"] as const;
  return { SCREENS: Object.fromEntries(ids.map((id) => [id, placeholderFor(id)])) };
});

interface Setup {
  broker?: Partial<BrokerMembers>;
  account?: Partial<ShellAccount>;
  requireBrokerSession?: boolean;
}

function renderShell({ broker, account, requireBrokerSession = false }: Setup = {}) {
  return render(
    <AppHarness broker={broker} account={account}>
      <MainShell requireBrokerSession={requireBrokerSession} updateCheck={async () => ({})} />
    </AppHarness>,
  );
}

describe("broker veil", () => {
  it.each([
    [{ derivRestoring: true }, "Connecting to Deriv…"],
    [{ derivSessionExpired: true }, "Your Deriv session expired - sign in again to keep trading."],
  ] as Array<[Partial<BrokerMembers>, string]>)("without a session shows the veil (%j)", (broker, text) => {
    renderShell({ broker, requireBrokerSession: true });
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.getAllByText(text).length).toBeGreaterThan(0);
  });

  it("shows the application while an operator views as a user", () => {
    renderShell({
      requireBrokerSession: true,
      account: { user: { id: 2, name: "Sam" }, impersonating: { adminUser: { id: 1, name: "Olga" } } },
    });
    expect(screen.getByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    expect(screen.getByText(/Viewing as/)).toHaveTextContent("Viewing as Sam — you are logged in as admin Olga");
  });
});
