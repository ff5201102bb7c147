import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../vendor/apiError";
import type { AdminUserDetail, ImpersonateAnswer } from "../vendor/apiTypesAdmin";
import { TEST_ADMIN } from "../vendor/accountFakeServer";
import { deferred } from "../test/deferred";
import type { ConsoleApi } from "./consoleDeps";
import { ConsoleFixture, fakeConsoleApi, fakeDialogs, operatorAccount } from "./testFixture";
import { UserDetail } from "./UserDetail";
import { userDetail } from "./userTestData";

const SIM = { real_loginid: "CR900001", demo_loginid: "VRTC900001", real_balance: 10000, demo_balance: 2500, currency: "USD" };

function renderDetail(answers: Partial<ConsoleApi>, { dialogs = fakeDialogs(), account = operatorAccount(), userId = 7 } = {}) {
  const api = fakeConsoleApi(answers);
  const onBack = vi.fn();
  const onChanged = vi.fn();
  render(
    <ConsoleFixture api={api} dialogs={dialogs} account={account}>
      <UserDetail userId={userId} onBack={onBack} onChanged={onChanged} />
    </ConsoleFixture>,
  );
  return { api, dialogs, account, onBack, onChanged };
}

/** A detail whose answers the test changes between loads, as the server would after an action. */
function serverDetail(initial: AdminUserDetail) {
  const state = { detail: initial };
  return { state, adminUserDetail: async () => state.detail };
}

const header = async () => within(await screen.findByRole("region", { name: "User" }));
const button = (name: string) => screen.getByRole("button", { name });

async function chooseRole(label: string) {
  await userEvent.click(button("Role"));
  await userEvent.click(screen.getByRole("option", { name: label }));
}

describe("user detail: head", () => {
  it("shows who the user is, with status, role and country badges", async () => {
    renderDetail({ adminUserDetail: async () => userDetail({}, { status: "suspended", role: "demo" }) });
    const head = await header();
    expect(head.getByText("AD")).toBeInTheDocument();
    expect(head.getByRole("heading", { name: "ada trader" })).toBeInTheDocument();
    expect(head.getByText(/^ada@example\.com · joined \S/)).toBeInTheDocument();
    expect(head.getByText("suspended")).toHaveClass("badge-sell");
    expect(head.getByText("Demo")).toHaveClass("badge-blue");
    expect(head.getByText("Malta")).toHaveClass("badge");
    expect(head.getByRole("button", { name: "Unsuspend" })).toBeEnabled();
  });

  it.each([
    ["another user", { id: 7, role: "user" as const }, { viewAs: true, tooltip: "View the app as ada trader", controls: true }],
    [
      "another operator",
      { id: 8, role: "admin" as const },
      { viewAs: false, tooltip: "Cannot impersonate an admin", controls: true },
    ],
    [
      "the operator's own record",
      { id: TEST_ADMIN.id, role: "admin" as const },
      { viewAs: false, tooltip: "Cannot impersonate an admin", controls: false },
    ],
  ])("on %s", async (_, user, expected) => {
    renderDetail({ adminUserDetail: async () => userDetail({}, user) }, { userId: user.id });
    const head = await header();
    const viewAs = head.getByRole("button", { name: "Login as user" });
    expect(viewAs.hasAttribute("disabled")).toBe(!expected.viewAs);
    expect(viewAs).toHaveAttribute("title", expected.tooltip);
    expect(head.getByRole("button", { name: "Role" }).hasAttribute("disabled")).toBe(!expected.controls);
    expect(head.getByRole("button", { name: "Suspend" }).hasAttribute("disabled")).toBe(!expected.controls);
    expect(head.queryByText("You can't suspend or change your own role.") !== null).toBe(!expected.controls);
  });

  it("shows Loading… first, and only the way back when the first load fails", async () => {
    const answer = deferred<AdminUserDetail>();
    const { onBack } = renderDetail({ adminUserDetail: () => answer.promise });
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    answer.reject(new Error("down"));
    expect(await screen.findByText("Could not load this user.")).toBeInTheDocument();
    await userEvent.click(button("Back"));
    expect(onBack).toHaveBeenCalledOnce();
  });
});

describe("user detail: role and suspension", () => {
  it("changes the role after confirming, then reloads the detail and the list", async () => {
    const server = serverDetail(userDetail());
    const dialogs = fakeDialogs({ confirm: true });
    const { api, onChanged } = renderDetail(
      {
        adminUserDetail: server.adminUserDetail,
        adminUserRole: async (_id, role) => {
          server.state.detail = userDetail({ sim_account: SIM }, { role });
          return {};
        },
      },
      { dialogs },
    );
    await header();
    expect(screen.queryByRole("region", { name: "Simulated Account" })).toBeNull();
    await chooseRole("Demo (simulated)");
    expect(dialogs.confirm).toHaveBeenCalledWith(`Change ada@example.com's role to "demo"?`);
    expect(api.adminUserRole).toHaveBeenCalledWith(7, "demo");
    // The simulated-account cards come with the reload that follows.
    expect(await screen.findByRole("region", { name: "Simulated Account" })).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Send Demo Signal" })).toBeInTheDocument();
    expect(button("Role")).toHaveTextContent("Demo (simulated)");
    expect(onChanged).toHaveBeenCalledOnce();
  });

  it("does nothing for the current role, and keeps the old role when the question is declined", async () => {
    const dialogs = fakeDialogs({ confirm: false });
    const { api } = renderDetail({ adminUserDetail: async () => userDetail() }, { dialogs });
    await header();
    await chooseRole("User");
    expect(dialogs.confirm).not.toHaveBeenCalled();
    await chooseRole("Admin");
    expect(dialogs.confirm).toHaveBeenCalledOnce();
    expect(api.adminUserRole).not.toHaveBeenCalled();
    expect(button("Role")).toHaveTextContent("User");
  });

  it.each([
    ["active", "Suspend", "Suspend ada@example.com?", true],
    ["suspended", "Unsuspend", "Unsuspend ada@example.com?", false],
  ])("a %s user: %s asks %j and sends %s", async (status, label, question, suspend) => {
    const dialogs = fakeDialogs({ confirm: true });
    const { api } = renderDetail(
      { adminUserDetail: async () => userDetail({}, { status }), adminUserSuspend: async () => ({}) },
      { dialogs },
    );
    await userEvent.click((await header()).getByRole("button", { name: label }));
    expect(dialogs.confirm).toHaveBeenCalledWith(question);
    expect(api.adminUserSuspend).toHaveBeenCalledWith(7, suspend);
  });

  it.each([
    [false, "Allow managing operators", "Let ops@example.com demote and suspend other operators?", true],
    [true, "Stop managing operators", "Stop ops@example.com from demoting and suspending other operators?", false],
  ])("another operator managing operators: %s offers %j, asks %j and sends %s", async (holds, label, question, grant) => {
    const dialogs = fakeDialogs({ confirm: true });
    const operator = { id: 8, role: "admin" as const, email: "ops@example.com", manages_operators: holds };
    const { api } = renderDetail(
      { adminUserDetail: async () => userDetail({}, operator), adminUserOperatorRights: async () => ({}) },
      { dialogs, userId: 8 },
    );
    const head = await header();
    expect(head.queryByText("Manages operators") !== null).toBe(holds);
    await userEvent.click(head.getByRole("button", { name: label }));
    expect(dialogs.confirm).toHaveBeenCalledWith(question);
    expect(api.adminUserOperatorRights).toHaveBeenCalledWith(8, grant);
  });

  it.each([
    ["a user", { id: 7, role: "user" as const }],
    ["the operator's own record", { id: TEST_ADMIN.id, role: "admin" as const, manages_operators: true }],
  ])("offers no operator rights on %s", async (_, user) => {
    renderDetail({ adminUserDetail: async () => userDetail({}, user) }, { userId: user.id });
    const head = await header();
    expect(head.queryByRole("button", { name: /managing operators/ })).toBeNull();
  });

  it("shows the server's refusal when the operator may not remove operators", async () => {
    const refusal = new ApiError("Only an operator who manages operators can remove one", "operator_rights_required", 403, null);
    renderDetail(
      {
        adminUserDetail: async () => userDetail({}, { id: 8, role: "admin" }),
        adminUserRole: () => Promise.reject(refusal),
      },
      { userId: 8 },
    );
    await header();
    await chooseRole("User");
    expect(await screen.findByText("Only an operator who manages operators can remove one")).toBeInTheDocument();
  });

  it("disables every action while one runs, and shows a failure above the head", async () => {
    const call = deferred<unknown>();
    renderDetail({
      adminUserDetail: async () =>
        userDetail({ deriv_binding: { deriv_loginid: "CR1", status: "active" }, deriv_attempts_used: 2 }),
      adminUserSuspend: () => call.promise,
    });
    await userEvent.click((await header()).getByRole("button", { name: "Suspend" }));
    for (const name of ["Login as user", "Role", "Suspend", "Reset attempts", "Unbind", "Permanently delete this user"])
      expect(button(name)).toBeDisabled();
    call.reject(new ApiError("Not allowed", "forbidden", 403));
    expect(await screen.findByRole("alert")).toHaveTextContent("Not allowed");
    expect(button("Suspend")).toBeEnabled();
  });

  it("keeps the shown user and says so when the reload after an action fails", async () => {
    const { api } = renderDetail({ adminUserDetail: async () => userDetail(), adminUserSuspend: async () => ({}) });
    const head = await header();
    api.adminUserDetail.mockRejectedValueOnce(new Error("down"));
    await userEvent.click(head.getByRole("button", { name: "Suspend" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load this user.");
    expect(head.getByRole("heading", { name: "ada trader" })).toBeInTheDocument();
  });

  it("falls back to Action failed for a failure without a message", async () => {
    renderDetail({ adminUserDetail: async () => userDetail(), adminUserSuspend: async () => Promise.reject(new Error("")) });
    await userEvent.click((await header()).getByRole("button", { name: "Suspend" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Action failed");
  });
});

describe("user detail: viewing as the user", () => {
  const answer: ImpersonateAnswer = {
    token: "viewing-token",
    user: { id: 7, name: "ada trader", email: "ada@example.com", role: "user" },
    account_status: { status: "active", broadcasts: [], favorite_symbol: "BOOM500" },
  };

  it("asks first, then hands the viewing token, the user and their status to the account", async () => {
    const dialogs = fakeDialogs({ confirm: true });
    const account = operatorAccount();
    renderDetail({ adminUserDetail: async () => userDetail(), adminUserImpersonate: async () => answer }, { dialogs, account });
    await userEvent.click((await header()).getByRole("button", { name: "Login as user" }));
    expect(dialogs.confirm).toHaveBeenCalledWith(
      "Log in as ada@example.com? A purple banner will let you return to your admin session.",
    );
    await waitFor(() =>
      expect(account.startImpersonating).toHaveBeenCalledWith(answer.user, "viewing-token", answer.account_status),
    );
  });

  it("does nothing when the question is declined", async () => {
    const { api } = renderDetail({ adminUserDetail: async () => userDetail() }, { dialogs: fakeDialogs({ confirm: false }) });
    await userEvent.click((await header()).getByRole("button", { name: "Login as user" }));
    expect(api.adminUserImpersonate).not.toHaveBeenCalled();
  });

  it.each([
    [
      "the server's refusal",
      async () => Promise.reject(new ApiError("Operators cannot view other operators' accounts", "x", 403)),
      "Operators cannot view other operators' accounts",
    ],
    ["a failure without a message", async () => Promise.reject(new Error("")), "Could not impersonate user"],
    ["an answer without a token", async () => ({ ...answer, token: "" }), "Could not impersonate user"],
  ])("shows %s and stays", async (_, adminUserImpersonate, text) => {
    const account = operatorAccount();
    renderDetail({ adminUserDetail: async () => userDetail(), adminUserImpersonate }, { account });
    await userEvent.click((await header()).getByRole("button", { name: "Login as user" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(account.startImpersonating).not.toHaveBeenCalled();
    expect(button("Login as user")).toBeEnabled();
  });
});

describe("user detail: Deriv connection, sessions and audit log", () => {
  it("shows the link with its attempts and repairs it after confirming", async () => {
    const dialogs = fakeDialogs({ confirm: true });
    const { api } = renderDetail(
      {
        adminUserDetail: async () =>
          userDetail({ deriv_binding: { deriv_loginid: "CR100001", status: "active" }, deriv_attempts_used: 2 }),
        adminDerivResetAttempts: async () => ({}),
        adminDerivUnbind: async () => ({}),
      },
      { dialogs },
    );
    const card = within(await screen.findByRole("region", { name: "Deriv Connection" }));
    expect(card.getByText("CR100001").tagName).toBe("B");
    expect(card.getByText("active")).toHaveClass("badge-buy");
    expect(card.getByText("2 / 3")).toBeInTheDocument();
    await userEvent.click(card.getByRole("button", { name: "Reset attempts" }));
    expect(dialogs.confirm).toHaveBeenLastCalledWith("Reset ada@example.com's reconnection attempts?");
    await waitFor(() => expect(api.adminDerivResetAttempts).toHaveBeenCalledWith(7));
    await waitFor(() => expect(card.getByRole("button", { name: "Unbind" })).toBeEnabled());
    await userEvent.click(card.getByRole("button", { name: "Unbind" }));
    expect(dialogs.confirm).toHaveBeenLastCalledWith("Unbind ada@example.com's Deriv account?");
    await waitFor(() => expect(api.adminDerivUnbind).toHaveBeenCalledWith(7));
  });

  it.each([
    ["no attempts used", { deriv_loginid: "CR1", status: "active" }, 0, "Reset attempts"],
    ["a link the operator already unbound", { deriv_loginid: "CR1", status: "unbound_by_admin" }, 1, "Unbind"],
  ])("disables the repair that has nothing to do: %s", async (_, binding, used, name) => {
    renderDetail({ adminUserDetail: async () => userDetail({ deriv_binding: binding, deriv_attempts_used: used }) });
    const card = within(await screen.findByRole("region", { name: "Deriv Connection" }));
    expect(card.getByRole("button", { name })).toBeDisabled();
    expect(card.getByText(binding.status)).toHaveClass(binding.status === "active" ? "badge-buy" : "badge-sell");
  });

  it("says what is missing when there is no link, session or logged action", async () => {
    renderDetail({ adminUserDetail: async () => userDetail() });
    expect(await screen.findByText("No Deriv account bound yet.")).toBeInTheDocument();
    expect(within(screen.getByRole("region", { name: "Sessions" })).getByText("No sessions")).toBeInTheDocument();
    expect(
      within(screen.getByRole("region", { name: "Admin Audit Log" })).getByText("No admin actions logged yet"),
    ).toBeInTheDocument();
  });

  it("lists sessions and the operators' actions", async () => {
    renderDetail({
      adminUserDetail: async () =>
        userDetail({
          sessions: [{ id: 1, symbol: "CRASH500", bot_sku: "GRID", trades: 4, result: -3, created_at: "2025-01-31 14:05:00" }],
          audit: [
            {
              id: 9,
              admin_id: 1,
              action: "user_role",
              details: '{"old":"user","new":"demo"}',
              created_at: "2025-01-31 14:05:00",
            },
          ],
        }),
    });
    const sessions = within(await screen.findByRole("region", { name: "Sessions" }));
    expect(
      sessions
        .getAllByRole("cell")
        .map((c) => c.textContent)
        .slice(0, 3),
    ).toEqual(["CRASH500GRID", "4", "$-3.00"]);
    expect(sessions.getByText("$-3.00")).toHaveClass("console-loss");
    const audit = within(screen.getByRole("region", { name: "Admin Audit Log" }));
    expect(
      audit
        .getAllByRole("cell")
        .map((c) => c.textContent)
        .slice(0, 3),
    ).toEqual(["#1", "user_role", '{"old":"user","new":"demo"}']);
  });
});

describe("user detail: simulated account", () => {
  function demoServer() {
    const server = serverDetail(userDetail({ sim_account: SIM }, { role: "demo" }));
    const adminSimAccountUpdate = vi.fn(async (_id: number, fields: object) => {
      server.state.detail = userDetail({ sim_account: { ...SIM, ...fields } }, { role: "demo" });
      return {};
    });
    return { server, adminSimAccountUpdate };
  }

  const simCard = async () => within(await screen.findByRole("region", { name: "Simulated Account" }));

  it("fills the inputs from the account, and sends only the changed balance, as a number", async () => {
    const { server, adminSimAccountUpdate } = demoServer();
    renderDetail({ adminUserDetail: server.adminUserDetail, adminSimAccountUpdate });
    const card = await simCard();
    expect(card.getByLabelText("Real loginid")).toHaveValue("CR900001");
    expect(card.getByLabelText("Demo loginid")).toHaveValue("VRTC900001");
    expect(card.getByLabelText("Real balance (USD)")).toHaveValue("10000");
    const demo = card.getByLabelText("Demo balance (USD)");
    await userEvent.clear(demo);
    await userEvent.type(demo, "1234.5");
    await userEvent.click(card.getByRole("button", { name: "Save" }));
    expect(adminSimAccountUpdate).toHaveBeenCalledWith(7, { demo_balance: 1234.5 });
    // The reload after saving fills the inputs from the server's answer.
    await waitFor(async () => expect((await simCard()).getByLabelText("Demo balance (USD)")).toHaveValue("1234.5"));
  });

  it.each([
    ["text", "lots", "Demo balance must be a number of 0 or more."],
    ["a negative amount", "-20", "Demo balance must be a number of 0 or more."],
  ])("refuses %s with an error line and sends nothing", async (_, text, message) => {
    const { server, adminSimAccountUpdate } = demoServer();
    renderDetail({ adminUserDetail: server.adminUserDetail, adminSimAccountUpdate });
    const card = await simCard();
    await userEvent.clear(card.getByLabelText("Demo balance (USD)"));
    await userEvent.type(card.getByLabelText("Demo balance (USD)"), text);
    await userEvent.click(card.getByRole("button", { name: "Save" }));
    expect(card.getByRole("alert")).toHaveTextContent(message);
    expect(adminSimAccountUpdate).not.toHaveBeenCalled();
  });

  it("says that nothing changed and sends nothing", async () => {
    const { server, adminSimAccountUpdate } = demoServer();
    renderDetail({ adminUserDetail: server.adminUserDetail, adminSimAccountUpdate });
    const card = await simCard();
    await userEvent.click(card.getByRole("button", { name: "Save" }));
    expect(card.getByRole("status")).toHaveTextContent("Nothing changed — there is nothing to save.");
    expect(adminSimAccountUpdate).not.toHaveBeenCalled();
  });

  it("cannot save without both login ids", async () => {
    const { server } = demoServer();
    renderDetail({ adminUserDetail: server.adminUserDetail });
    const card = await simCard();
    await userEvent.clear(card.getByLabelText("Real loginid"));
    await userEvent.type(card.getByLabelText("Real loginid"), "   ");
    expect(card.getByRole("button", { name: "Save" })).toBeDisabled();
  });

  it("names the balances in USD when the account has no currency", async () => {
    renderDetail({ adminUserDetail: async () => userDetail({ sim_account: null }, { role: "demo" }) });
    expect((await simCard()).getByLabelText("Real balance (USD)")).toHaveValue("");
  });
});

describe("user detail: demo signal", () => {
  const demoDetail = async () => userDetail({ sim_account: SIM }, { role: "demo" });
  const signalCard = async () => within(await screen.findByRole("region", { name: "Send Demo Signal" }));

  it.each([
    [true, "Signal sent — Telegram DM delivered."],
    [false, "Signal queued — user has no Telegram linked, no DM sent."],
  ])("with a DM sent %s reads %j in green", async (dmSent, text) => {
    const { api } = renderDetail({ adminUserDetail: demoDetail, adminDemoSignalTrigger: async () => ({ dm_sent: dmSent }) });
    const card = await signalCard();
    expect(card.getByRole("button", { name: "Symbol" })).toHaveTextContent("Boom 500 — Buy (upward spike)");
    await userEvent.click(card.getByRole("button", { name: "Send Demo Signal" }));
    expect(await card.findByText(text)).toHaveClass("console-gain");
    expect(api.adminDemoSignalTrigger).toHaveBeenCalledWith(7, "BOOM500");
  });

  it("reads Sending… while it runs, shows a failure in red, and clears the line on a new symbol", async () => {
    const call = deferred<{ dm_sent: boolean }>();
    const { api } = renderDetail({ adminUserDetail: demoDetail, adminDemoSignalTrigger: () => call.promise });
    const card = await signalCard();
    await userEvent.click(card.getByRole("button", { name: "Symbol" }));
    await userEvent.click(screen.getByRole("option", { name: "Crash 1000 — Sell (downward spike)" }));
    await userEvent.click(card.getByRole("button", { name: "Send Demo Signal" }));
    expect(card.getByRole("button", { name: "Sending…" })).toBeDisabled();
    expect(api.adminDemoSignalTrigger).toHaveBeenCalledWith(7, "CRASH1000");
    call.reject(new Error(""));
    expect(await card.findByText("Failed to send signal")).toHaveClass("console-loss");
    await userEvent.click(card.getByRole("button", { name: "Symbol" }));
    await userEvent.click(screen.getByRole("option", { name: "Boom 1000 — Buy (upward spike)" }));
    expect(card.queryByText("Failed to send signal")).toBeNull();
  });

  it("is not offered to users of other roles", async () => {
    renderDetail({ adminUserDetail: async () => userDetail({ sim_account: SIM }) });
    await header();
    expect(screen.queryByRole("region", { name: "Send Demo Signal" })).toBeNull();
    expect(screen.queryByRole("region", { name: "Simulated Account" })).toBeNull();
  });
});

describe("user detail: deletion", () => {
  it("asks, then checks the typed e-mail, and returns to the reloaded list once deleted", async () => {
    const dialogs = fakeDialogs({ confirm: true, prompt: " ada@example.com " });
    const { api, onBack, onChanged } = renderDetail(
      { adminUserDetail: async () => userDetail(), adminUserDelete: async () => ({}) },
      { dialogs },
    );
    await userEvent.click(await screen.findByRole("button", { name: "Permanently delete this user" }));
    expect(dialogs.confirm).toHaveBeenCalledWith(
      "DELETE user ada@example.com?\n\nAll data will be permanently erased. There is no undo.",
    );
    expect(dialogs.prompt).toHaveBeenCalledWith("Type the user's email to confirm:\n\nada@example.com");
    await waitFor(() => expect(onBack).toHaveBeenCalledOnce());
    expect(api.adminUserDelete).toHaveBeenCalledWith(7);
    expect(onChanged).toHaveBeenCalledOnce();
  });

  it.each([
    ["the e-mail in other letter case", "ADA@example.com"],
    ["a cancelled prompt", null],
  ])("cancels on %s with the alert", async (_, answer) => {
    const dialogs = fakeDialogs({ confirm: true, prompt: answer });
    const { api } = renderDetail({ adminUserDetail: async () => userDetail() }, { dialogs });
    await userEvent.click(await screen.findByRole("button", { name: "Permanently delete this user" }));
    expect(dialogs.alert).toHaveBeenCalledWith("Email did not match — deletion cancelled.");
    expect(api.adminUserDelete).not.toHaveBeenCalled();
  });

  it("asks for nothing more when the first question is declined", async () => {
    const dialogs = fakeDialogs({ confirm: false });
    renderDetail({ adminUserDetail: async () => userDetail() }, { dialogs });
    await userEvent.click(await screen.findByRole("button", { name: "Permanently delete this user" }));
    expect(dialogs.prompt).not.toHaveBeenCalled();
  });

  it("stays on the user with the server's reason when the deletion is refused", async () => {
    const dialogs = fakeDialogs({ confirm: true, prompt: "ada@example.com" });
    const { onBack, onChanged } = renderDetail(
      {
        adminUserDetail: async () => userDetail(),
        adminUserDelete: async () => Promise.reject(new ApiError("Operators can't delete another operator", "x", 403)),
      },
      { dialogs },
    );
    await userEvent.click(await screen.findByRole("button", { name: "Permanently delete this user" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Operators can't delete another operator");
    expect(onBack).not.toHaveBeenCalled();
    expect(onChanged).not.toHaveBeenCalled();
    expect(screen.getByRole("region", { name: "User" })).toBeInTheDocument();
  });
});
