import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { DerivConnectionDetail, DerivConnectionRow, DerivConnectionsAnswer } from "../vendor/apiTypesAdmin";
import { ApiError } from "../vendor/apiError";
import { formatServerTime } from "./consoleFormat";
import { DerivConnectionsPage } from "./DerivConnectionsPage";
import { ConsoleFixture, fakeConsoleApi, fakeDialogs } from "./testFixture";

function connection(overrides: Partial<DerivConnectionRow> = {}): DerivConnectionRow {
  return {
    user_id: 7,
    name: "Ada Lovelace",
    email: "ada@example.com",
    deriv_loginid: "CR100002",
    last_real_balance: 250,
    last_real_currency: "USD",
    last_demo_balance: 10000,
    last_sync_at: "2025-01-31 14:05:00",
    reconnect_attempts_used: 1,
    status: "active",
    ...overrides,
  };
}

function listOf(connections: DerivConnectionRow[], total = connections.length): DerivConnectionsAnswer {
  return { connections, total, per_page: 25, page: 1 };
}

function detailOf(overrides: Partial<DerivConnectionDetail> = {}): DerivConnectionDetail {
  return {
    user: { name: "Ada Lovelace", email: "ada@example.com" },
    binding: { deriv_loginid: "CR100002", status: "active" },
    attempts_used: 1,
    attempts_remaining: 2,
    log: [
      { id: 2, deriv_loginid: "CR100002", action: "connect", result: "success", created_at: "2025-01-31 14:06:00" },
      { id: 1, deriv_loginid: "CR100002", action: "disconnect", result: "success", created_at: "2025-01-31 14:05:00" },
    ],
    ...overrides,
  };
}

/** A promise the test settles when it chooses. */
function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function renderPage(
  answers: Parameters<typeof fakeConsoleApi>[0],
  dialogs = fakeDialogs(),
): { api: ReturnType<typeof fakeConsoleApi>; dialogs: ReturnType<typeof fakeDialogs> } {
  const api = fakeConsoleApi(answers);
  render(
    <ConsoleFixture api={api} dialogs={dialogs}>
      <DerivConnectionsPage />
    </ConsoleFixture>,
  );
  return { api, dialogs };
}

async function openDialog(name = "Ada Lovelace") {
  await userEvent.click(await screen.findByRole("cell", { name }));
  return screen.findByRole("dialog", { name });
}

describe("Deriv connections list", () => {
  it("shows each link's balances, attempts and status, and the page line", async () => {
    renderPage({
      adminDerivConnections: async () =>
        listOf([
          connection(),
          connection({
            user_id: 8,
            name: "Bo",
            deriv_loginid: "CR9",
            last_real_balance: 12.5,
            last_real_currency: "",
            last_demo_balance: null,
            last_sync_at: null,
            reconnect_attempts_used: 3,
            status: "unbound_by_admin",
          }),
        ]),
    });
    const cells = (name: string) =>
      within(screen.getByRole("cell", { name }).closest("tr") as HTMLElement)
        .getAllByRole("cell")
        .map((c) => c.textContent);
    expect(await screen.findByRole("cell", { name: "Ada Lovelace" })).toBeInTheDocument();
    expect(cells("Ada Lovelace").slice(2)).toEqual([
      "CR100002",
      "250.00 USD",
      "10000.00 USD",
      formatServerTime("2025-01-31 14:05:00"),
      "1 / 3",
      "active",
    ]);
    // No real currency: the bare number; no demo balance or sync yet: dashes.
    expect(cells("Bo").slice(2)).toEqual(["CR9", "12.50", "—", "—", "3 / 3", "unbound_by_admin"]);
    expect(screen.getByText("active")).toHaveClass("badge-buy");
    expect(screen.getByText("unbound_by_admin")).toHaveClass("badge-sell");
    expect(screen.getByText("Page 1 of 1 · 2 connection(s)")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
  });

  it.each([
    ["an empty list", async () => listOf([]), "No Deriv connections yet"],
    ["a failed load", async () => Promise.reject(new ApiError("down", "server_error", 500)), "Could not load Deriv connections."],
  ])("reads right for %s", async (_case, adminDerivConnections, text) => {
    renderPage({ adminDerivConnections });
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("searches from page 1 and pages through a long list", async () => {
    const { api } = renderPage({ adminDerivConnections: async (_s, page = 1) => ({ ...listOf([connection()], 60), page }) });
    expect(await screen.findByText("Page 1 of 3 · 60 connection(s)")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByText("Page 2 of 3 · 60 connection(s)")).toBeInTheDocument();
    await userEvent.type(screen.getByRole("searchbox", { name: "Search by name or email" }), "a");
    expect(api.adminDerivConnections).toHaveBeenLastCalledWith("a", 1);
  });
});

describe("Deriv connection dialog", () => {
  it("shows the binding, the attempts and the labelled history of the link", async () => {
    const detail = detailOf({
      log: [
        { id: 5, deriv_loginid: "CR1", action: "connect", result: "success", created_at: "2025-01-31 14:05:00" },
        { id: 4, deriv_loginid: "CR1", action: "disconnect", result: "success", created_at: "2025-01-31 14:05:00" },
        { id: 3, deriv_loginid: "CR2", action: "blocked_other_account", result: "refused", created_at: "2025-01-31 14:05:00" },
        { id: 2, deriv_loginid: "CR1", action: "blocked_attempts", result: "refused", created_at: "2025-01-31 14:05:00" },
        { id: 1, deriv_loginid: "CR1", action: "unbound_by_admin", result: "success", created_at: "2025-01-31 14:05:00" },
      ],
    });
    renderPage({ adminDerivConnections: async () => listOf([connection()]), adminDerivConnectionDetail: async () => detail });
    const dialog = await openDialog();
    expect(within(dialog).getByRole("heading", { name: "Ada Lovelace" })).toBeInTheDocument();
    expect(within(dialog).getByText("ada@example.com")).toBeInTheDocument();
    expect(within(dialog).getByText("Deriv loginid").nextSibling).toHaveTextContent("CR100002");
    expect(within(dialog).getByText("Binding status").nextSibling).toHaveTextContent("active");
    expect(within(dialog).getByText(/^Reconnection attempts used:/)).toHaveTextContent(
      "Reconnection attempts used: 1 of 3 (2 remaining)",
    );
    expect(within(dialog).getByText("1 of 3").tagName).toBe("STRONG");
    const history = within(dialog).getAllByRole("row").slice(1);
    expect(history.map((row) => within(row).getAllByRole("cell")[1]?.textContent)).toEqual([
      "Connect",
      "Disconnect",
      "Blocked (other account)",
      "Blocked (attempts used up)",
      "unbound_by_admin",
    ]);
    expect(within(history[2] as HTMLElement).getByText("refused")).toHaveClass("badge-sell");
    expect(within(history[0] as HTMLElement).getByText("success")).toHaveClass("badge-buy");
  });

  it("says so when there is no binding and no history, and offers neither action", async () => {
    renderPage({
      adminDerivConnections: async () => listOf([connection()]),
      adminDerivConnectionDetail: async () => detailOf({ binding: null, attempts_used: 0, attempts_remaining: 3, log: [] }),
    });
    const dialog = await openDialog();
    expect(within(dialog).getByText("No binding on record.")).toBeInTheDocument();
    expect(within(dialog).getByText("No activity logged yet")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Reset attempts" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Unbind account" })).toBeDisabled();
  });

  it.each([
    ["0 attempts used", { attempts_used: 0, attempts_remaining: 3 }, { reset: false, unbind: true }],
    [
      "a binding that is not active",
      { binding: { deriv_loginid: "CR1", status: "disconnected" } },
      { reset: true, unbind: false },
    ],
    ["an unbound link", { binding: { deriv_loginid: "CR1", status: "unbound_by_admin" } }, { reset: true, unbind: false }],
  ])("with %s enables only what applies", async (_case, overrides, enabled) => {
    renderPage({
      adminDerivConnections: async () => listOf([connection()]),
      adminDerivConnectionDetail: async () => detailOf(overrides),
    });
    const dialog = await openDialog();
    expect(within(dialog).getByRole("button", { name: "Reset attempts" }).hasAttribute("disabled")).toBe(!enabled.reset);
    expect(within(dialog).getByRole("button", { name: "Unbind account" }).hasAttribute("disabled")).toBe(!enabled.unbind);
  });

  it("shows its own failure text when the detail cannot be loaded, and still closes", async () => {
    const load = deferred<DerivConnectionDetail>();
    renderPage({ adminDerivConnections: async () => listOf([connection()]), adminDerivConnectionDetail: () => load.promise });
    await userEvent.click(await screen.findByRole("cell", { name: "Ada Lovelace" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Loading…")).toBeInTheDocument();
    await act(async () => load.reject(new ApiError("User not found", "not_found", 404)));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Could not load this connection.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["reset", "Reset attempts", "Resetting…", "Reset reconnection attempts for ada@example.com?", "adminDerivResetAttempts"],
    [
      "unbind",
      "Unbind account",
      "Unbinding…",
      "Unbind ada@example.com's Deriv account? They will be able to bind a new account next time they connect.",
      "adminDerivUnbind",
    ],
  ] as const)("runs %s after confirmation, then reloads the detail and the list", async (_case, button, busy, question, call) => {
    const action = deferred<null>();
    const after = detailOf({
      attempts_used: 0,
      attempts_remaining: 3,
      binding: { deriv_loginid: "CR100002", status: "unbound_by_admin" },
    });
    const { api, dialogs } = renderPage({
      adminDerivConnections: async () => listOf([connection()]),
      adminDerivConnectionDetail: async () => detailOf(),
      [call]: () => action.promise,
    });
    const dialog = await openDialog();
    const reload = deferred<DerivConnectionDetail>();
    api.adminDerivConnectionDetail.mockImplementation(() => reload.promise);
    await userEvent.click(within(dialog).getByRole("button", { name: button }));
    expect(dialogs.confirm).toHaveBeenCalledWith(question);
    expect(api[call]).toHaveBeenCalledWith(7);
    // While it runs, its button says so and neither can be pressed.
    expect(within(dialog).getByRole("button", { name: busy })).toBeDisabled();
    expect(
      within(dialog)
        .getAllByRole("button", { name: /attempts|account|…/ })
        .every((b) => b.hasAttribute("disabled")),
    ).toBe(true);
    const listLoads = api.adminDerivConnections.mock.calls.length;
    await act(async () => action.resolve(null));
    expect(api.adminDerivConnections.mock.calls.length).toBe(listLoads + 1);
    // Still running until the new detail is in, so nothing acts on the old one meanwhile.
    expect(within(dialog).getByRole("button", { name: busy })).toBeDisabled();
    await act(async () => reload.resolve(after));
    expect(within(dialog).getByText("unbound_by_admin")).toBeInTheDocument();
    expect(within(dialog).getByText(/^Reconnection attempts used:/)).toHaveTextContent("0 of 3 (3 remaining)");
    expect(within(dialog).getByRole("button", { name: button })).toBeDisabled();
    expect(api.adminDerivConnectionDetail).toHaveBeenCalledTimes(2);
  });

  it("does nothing when the confirmation is cancelled", async () => {
    const { api } = renderPage(
      { adminDerivConnections: async () => listOf([connection()]), adminDerivConnectionDetail: async () => detailOf() },
      fakeDialogs({ confirm: false }),
    );
    const dialog = await openDialog();
    await userEvent.click(within(dialog).getByRole("button", { name: "Unbind account" }));
    expect(api.adminDerivUnbind).not.toHaveBeenCalled();
    expect(within(dialog).getByRole("button", { name: "Unbind account" })).toBeEnabled();
  });

  it.each([
    [
      "the server's message",
      new ApiError("This Deriv account is already unbound", "already_unbound", 409),
      "This Deriv account is already unbound",
    ],
    ["the fallback", new Error(""), "Action failed"],
  ])("keeps the dialog open with %s and the detail unchanged when an action fails", async (_case, failure, text) => {
    const { api } = renderPage({
      adminDerivConnections: async () => listOf([connection()]),
      adminDerivConnectionDetail: async () => detailOf(),
      adminDerivUnbind: async () => Promise.reject(failure),
    });
    const dialog = await openDialog();
    await userEvent.click(within(dialog).getByRole("button", { name: "Unbind account" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent(text);
    expect(within(dialog).getByText("Binding status").nextSibling).toHaveTextContent("active");
    expect(within(dialog).getByRole("button", { name: "Unbind account" })).toBeEnabled();
    expect(api.adminDerivConnectionDetail).toHaveBeenCalledTimes(1);
    expect(api.adminDerivConnections).toHaveBeenCalledTimes(1);
  });

  it("keeps the shown detail with the failure line when the reload after an action fails", async () => {
    const { api } = renderPage({
      adminDerivConnections: async () => listOf([connection()]),
      adminDerivConnectionDetail: async () => detailOf(),
      adminDerivResetAttempts: async () => null,
    });
    const dialog = await openDialog();
    api.adminDerivConnectionDetail.mockRejectedValueOnce(new Error("down"));
    await userEvent.click(within(dialog).getByRole("button", { name: "Reset attempts" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Could not load this connection.");
    expect(within(dialog).getByText("Deriv loginid")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Reset attempts" })).toBeEnabled();
  });

  it("ignores a detail answer that arrives after the dialog was closed and another opened", async () => {
    const first = deferred<DerivConnectionDetail>();
    const { api } = renderPage({
      adminDerivConnections: async () =>
        listOf([connection(), connection({ user_id: 8, name: "Bo Diddley", email: "bo@example.com" })]),
      adminDerivConnectionDetail: () => first.promise,
    });
    await userEvent.click(await screen.findByRole("cell", { name: "Ada Lovelace" }));
    await userEvent.click(screen.getByTestId("console-dialog-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
    api.adminDerivConnectionDetail.mockImplementation(async () =>
      detailOf({ user: { name: "Bo Diddley", email: "bo@example.com" } }),
    );
    const dialog = await openDialog("Bo Diddley");
    await act(async () => first.resolve(detailOf()));
    expect(within(dialog).getByRole("heading", { level: 2 })).toHaveTextContent("Bo Diddley");
    expect(api.adminDerivConnectionDetail.mock.calls).toEqual([[7], [8]]);
  });
});
