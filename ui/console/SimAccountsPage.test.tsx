import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { SimAccountDetail, SimAccountRow, SimAccountsAnswer } from "../vendor/apiTypesAdmin";
import { ApiError } from "../vendor/apiError";
import { formatServerTime } from "./consoleFormat";
import { SimAccountsPage } from "./SimAccountsPage";
import { ConsoleFixture, fakeConsoleApi } from "./testFixture";

function account(overrides: Partial<SimAccountRow> = {}): SimAccountRow {
  return {
    user_id: 3,
    name: "Demo Dan",
    email: "dan@example.com",
    real_loginid: "CR900003",
    demo_loginid: "VRTC900003",
    real_balance: 1000,
    demo_balance: 10000.5,
    currency: "USD",
    last_activity: "2025-01-31 14:05:00",
    role: "demo",
    ...overrides,
  };
}

function listOf(accounts: SimAccountRow[], total = accounts.length): SimAccountsAnswer {
  return { accounts, total, per_page: 25, page: 1 };
}

function detailOf(overrides: Partial<SimAccountDetail> = {}): SimAccountDetail {
  return {
    user: { name: "Demo Dan", email: "dan@example.com" },
    sim_account: {
      real_loginid: "CR900003",
      demo_loginid: "VRTC900003",
      real_balance: 1000,
      demo_balance: 9876.5,
      currency: "USD",
    },
    sessions: [
      { id: 2, symbol: "BOOM500", bot_sku: "SPIKE-1", trades: 5, result: -2.5, created_at: "2025-01-31 14:05:00" },
      { id: 1, symbol: "CRASH1000", bot_sku: null, trades: 3, result: 0, created_at: "2025-01-30 09:00:00" },
    ],
    audit: [
      {
        id: 9,
        admin_id: 1,
        action: "sim_account_update",
        details: '{"demo_balance":{"new":9876.5,"old":10000.0}}',
        created_at: "2025-01-31 15:00:00",
      },
    ],
    ...overrides,
  };
}

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function renderPage(answers: Parameters<typeof fakeConsoleApi>[0]) {
  const api = fakeConsoleApi(answers);
  render(
    <ConsoleFixture api={api}>
      <SimAccountsPage />
    </ConsoleFixture>,
  );
  return api;
}

function cellsOf(name: string): (string | null)[] {
  return within(screen.getByRole("cell", { name }).closest("tr") as HTMLElement)
    .getAllByRole("cell")
    .map((c) => c.textContent);
}

describe("simulated accounts list", () => {
  it("shows each account with its balances and marks those no longer on the demo role dormant", async () => {
    renderPage({
      adminSimAccounts: async () =>
        listOf([
          account(),
          account({
            user_id: 4,
            name: "Was Demo",
            real_balance: 5,
            demo_balance: 0,
            currency: "",
            last_activity: null,
            role: "user",
          }),
        ]),
    });
    expect(await screen.findByRole("cell", { name: "Demo Dan" })).toBeInTheDocument();
    expect(cellsOf("Demo Dan").slice(1)).toEqual([
      "dan@example.com",
      "CR900003",
      "VRTC900003",
      "1000.00 USD",
      "10000.50 USD",
      formatServerTime("2025-01-31 14:05:00"),
      "Active",
    ]);
    expect(cellsOf("Was Demo").slice(4)).toEqual(["5.00", "0.00", "—", "Dormant"]);
    expect(screen.getByText("Active")).toHaveClass("badge", "badge-blue");
    expect(screen.getByText("Dormant")).toHaveClass("badge");
    expect(screen.getByText("Dormant")).not.toHaveClass("badge-blue");
    expect(screen.getByText("Page 1 of 1 · 2 account(s)")).toBeInTheDocument();
    expect(
      screen.getByText(
        'Demo-role users trade against Varnel\'s local simulator, never a real Deriv account - edit their loginid/balances from the Users screen. Rows marked "dormant" belong to an account whose role has since been changed away from Demo, kept for history.',
      ),
    ).toBeInTheDocument();
  });

  it.each([
    ["an empty list", async () => listOf([]), "No simulated accounts yet"],
    [
      "a failed load",
      async () => Promise.reject(new ApiError("down", "server_error", 500)),
      "Could not load simulated accounts.",
    ],
  ])("reads right for %s", async (_case, adminSimAccounts, text) => {
    renderPage({ adminSimAccounts });
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("searches from page 1 and pages through a long list", async () => {
    const api = renderPage({ adminSimAccounts: async (_s, page = 1) => ({ ...listOf([account()], 26), page }) });
    expect(await screen.findByText("Page 1 of 2 · 26 account(s)")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByText("Page 2 of 2 · 26 account(s)")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
    await userEvent.type(screen.getByRole("searchbox", { name: "Search by name or email" }), "d");
    expect(api.adminSimAccounts).toHaveBeenLastCalledWith("d", 1);
  });
});

describe("simulated account dialog", () => {
  it("shows the account, its sessions and the adjustment history read-only", async () => {
    const load = deferred<SimAccountDetail>();
    renderPage({ adminSimAccounts: async () => listOf([account()]), adminSimAccountDetail: () => load.promise });
    await userEvent.click(await screen.findByRole("cell", { name: "Demo Dan" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Loading…")).toBeInTheDocument();
    await act(async () => load.resolve(detailOf()));

    expect(within(dialog).getByRole("heading", { level: 2 })).toHaveTextContent("Demo Dan");
    expect(within(dialog).getByText("dan@example.com")).toBeInTheDocument();
    const fact = (label: string) => within(dialog).getByText(label).nextSibling?.textContent;
    expect([fact("Real loginid"), fact("Demo loginid"), fact("Real balance"), fact("Demo balance")]).toEqual([
      "CR900003",
      "VRTC900003",
      "1000.00 USD",
      "9876.50 USD",
    ]);
    expect(
      within(dialog).getByText("To edit the loginid or balances, open this user from the Users screen."),
    ).toBeInTheDocument();

    // A loss of 2.5 reads -2.50 in red, without a currency; nothing lost reads in green.
    expect(within(dialog).getByText("-2.50")).toHaveClass("console-loss");
    expect(within(dialog).getByText("0.00")).toHaveClass("console-gain");
    expect(within(dialog).getByText("SPIKE-1")).toHaveClass("badge-amber");
    const adjustment = within(dialog).getByText("#1").closest("tr") as HTMLElement;
    expect(
      within(adjustment)
        .getAllByRole("cell")
        .map((c) => c.textContent),
    ).toEqual(["#1", '{"demo_balance":{"new":9876.5,"old":10000.0}}', formatServerTime("2025-01-31 15:00:00")]);
    expect(
      within(dialog)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Close"]);
  });

  it("says so when the user has no account, sessions or adjustments", async () => {
    renderPage({
      adminSimAccounts: async () => listOf([account()]),
      adminSimAccountDetail: async () => detailOf({ sim_account: null, sessions: [], audit: [] }),
    });
    await userEvent.click(await screen.findByRole("cell", { name: "Demo Dan" }));
    const dialog = await screen.findByRole("dialog", { name: "Demo Dan" });
    for (const text of ["No simulated account on record.", "No sessions", "No adjustments logged yet"])
      expect(within(dialog).getByText(text)).toBeInTheDocument();
    expect(within(dialog).queryByText("Real loginid")).toBeNull();
  });

  it.each([
    ["the server's message", new ApiError("User not found", "not_found", 404), "User not found"],
    ["the fallback", new Error(""), "Could not load this account."],
  ])("shows %s when the account cannot be loaded, and closes from the backdrop", async (_case, failure, text) => {
    renderPage({ adminSimAccounts: async () => listOf([account()]), adminSimAccountDetail: async () => Promise.reject(failure) });
    await userEvent.click(await screen.findByRole("cell", { name: "Demo Dan" }));
    expect(await within(screen.getByRole("dialog")).findByRole("alert")).toHaveTextContent(text);
    await userEvent.click(screen.getByTestId("console-dialog-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
