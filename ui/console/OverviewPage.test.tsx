import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AdminStats } from "../vendor/apiTypesAdmin";
import { deferred } from "../test/deferred";
import { OverviewPage } from "./OverviewPage";
import { ConsoleFixture, fakeConsoleApi } from "./testFixture";

function stats(extra: Partial<AdminStats> = {}): AdminStats {
  return {
    users: { total: 42 },
    sessions_today: 7,
    recent_sessions: [
      { id: 1, user_id: 5, symbol: "BOOM500", bot_sku: "SPIKE_PRO", trades: 3, result: -3, created_at: "2025-01-31 14:05:00" },
      { id: 2, user_id: 9, symbol: "CRASH1000", bot_sku: null, trades: 1, result: 0, created_at: "2025-01-31 15:00:00" },
    ],
    downloads_last_30d: [],
    ...extra,
  };
}

function renderOverview(adminStats: () => Promise<AdminStats | null>) {
  const api = fakeConsoleApi({ adminStats });
  render(
    <ConsoleFixture api={api}>
      <OverviewPage />
    </ConsoleFixture>,
  );
  return api;
}

describe("overview page", () => {
  it("shows Loading… until the figures arrive, then the two figure cards", async () => {
    const answer = deferred<AdminStats>();
    const api = renderOverview(() => answer.promise);
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    answer.resolve(stats());
    expect(await screen.findByRole("region", { name: "Registered users" })).toHaveTextContent("42");
    expect(screen.getByRole("region", { name: "Sessions today" })).toHaveTextContent("7");
    expect(api.adminStats).toHaveBeenCalledOnce();
  });

  it("lists recent sessions with the user, the bot badge and the result in its colour", async () => {
    renderOverview(async () => stats());
    const table = within(await screen.findByRole("region", { name: "Recent sessions" }));
    const rows = table.getAllByRole("row").slice(1);
    expect(
      rows.map((r) =>
        within(r)
          .getAllByRole("cell")
          .map((c) => c.textContent)
          .slice(0, 4),
      ),
    ).toEqual([
      ["#5", "BOOM500SPIKE_PRO", "3", "$-3.00"],
      ["#9", "CRASH1000", "1", "$0.00"],
    ]);
    expect(table.getByText("$-3.00")).toHaveClass("console-loss");
    expect(table.getByText("$0.00")).toHaveClass("console-gain");
    expect(table.getByText("SPIKE_PRO")).toHaveClass("badge-amber");
  });

  it("says so when there are no sessions and no downloads, without a downloads table", async () => {
    renderOverview(async () => stats({ recent_sessions: [] }));
    const sessions = await screen.findByRole("region", { name: "Recent sessions" });
    expect(within(sessions).getByText("No sessions yet")).toBeInTheDocument();
    const downloads = screen.getByRole("region", { name: "Downloads (30d)" });
    expect(within(downloads).getByText("No downloads yet")).toBeInTheDocument();
    expect(within(downloads).queryByRole("table")).toBeNull();
  });

  it("lists downloads by platform", async () => {
    renderOverview(async () => stats({ downloads_last_30d: [{ platform: "windows", n: 12 }] }));
    const downloads = within(await screen.findByRole("region", { name: "Downloads (30d)" }));
    expect(downloads.getAllByRole("row").map((r) => r.textContent)).toEqual(["PlatformDownloads", "windows12"]);
  });

  it("reports a failed load in the sell colour", async () => {
    renderOverview(async () => Promise.reject(new Error("down")));
    expect(await screen.findByText("Could not load stats.")).toHaveClass("console-loss");
  });
});
