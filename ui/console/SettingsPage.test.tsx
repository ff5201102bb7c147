import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { deferred } from "../test/deferred";
import { ApiError } from "../vendor/apiError";
import type { AdminSettingsAnswer, SettingsUpdate, TestEmailAnswer, WebhookAnswer } from "../vendor/apiTypesAdmin";
import { SettingsPage } from "./SettingsPage";
import { TERMS_CONFIRM } from "./settingsForm";
import { ConsoleFixture, fakeConsoleApi, fakeDialogs } from "./testFixture";

/** A settings server that applies updates the way the real one does (trimmed links, versioned documents). */
function settingsServer() {
  const state: AdminSettingsAnswer = {
    settings: {
      whatsapp_url: "https://wa.me/100",
      dashboard_video_url: "https://youtu.be/old",
      github_repo: "varnel/desktop",
      setup_hunter_rate_limit_per_hour: 6,
    },
    documents: { terms: { content: "Old terms", version: 3 }, privacy: { content: "Old privacy", version: 1 } },
    recent_audit: [],
  };
  const snapshot = (): AdminSettingsAnswer => structuredClone(state);
  const api = fakeConsoleApi({
    adminSettingsGet: async () => snapshot(),
    adminSettingsUpdate: async (update: SettingsUpdate) => {
      const { terms_content, privacy_content, ...settings } = update;
      Object.assign(state.settings, settings);
      if (terms_content !== undefined)
        state.documents.terms = { content: terms_content, version: state.documents.terms.version + 1 };
      if (privacy_content !== undefined)
        state.documents.privacy = { content: privacy_content, version: state.documents.privacy.version + 1 };
      state.recent_audit.unshift({
        id: state.recent_audit.length + 1,
        admin_email: "admin@example.com",
        action: "settings_update",
        target: "settings",
        details: JSON.stringify(update),
        created_at: "2025-03-05 09:00:00",
      });
      return { ok: true };
    },
    adminReleasesCacheClear: async () => ({ ok: true }),
  });
  return { api, state, snapshot };
}

function renderPage(api: ReturnType<typeof fakeConsoleApi>, dialogs = fakeDialogs()) {
  render(
    <ConsoleFixture api={api} dialogs={dialogs}>
      <SettingsPage />
    </ConsoleFixture>,
  );
  return dialogs;
}

const card = (title: string) => screen.getByRole("region", { name: title });
const field = (title: string, label: string) => within(card(title)).getByRole("textbox", { name: label });
const button = (title: string, name: string | RegExp) => within(card(title)).getByRole("button", { name });
const errorLine = () => screen.queryByRole("alert");

async function retype(box: HTMLElement, text: string) {
  await userEvent.clear(box);
  if (text !== "") await userEvent.type(box, text);
}

describe("settings page loading", () => {
  it("says it is loading, then fills every card from the answer", async () => {
    const { api } = settingsServer();
    const held = deferred<AdminSettingsAnswer>();
    api.adminSettingsGet.mockImplementationOnce(() => held.promise);
    renderPage(api);
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    await act(async () => held.resolve(settingsServer().snapshot()));
    expect(within(card("App")).getByText("v0.3.0")).toBeInTheDocument();
    expect(field("Support contacts", "WhatsApp link")).toHaveValue("https://wa.me/100");
    expect(field("Dashboard video", "Video URL")).toHaveValue("https://youtu.be/old");
    expect(field("Legal documents", "Terms and Conditions")).toHaveValue("Old terms");
    expect(field("Legal documents", "Privacy Policy")).toHaveValue("Old privacy");
    expect(card("Legal documents")).toHaveTextContent(
      "Saving Terms with different content bumps its version (currently v3), which re-prompts every user to accept it again on next sign-in. Saving Privacy (currently v1) never re-prompts",
    );
    expect(field("Updates", "GitHub repo")).toHaveValue("varnel/desktop");
    expect(field("Setup Hunter channel volume guard", "Setups per hour")).toHaveValue("6");
    expect(within(card("Recent admin activity")).getByText("No admin actions logged yet")).toBeInTheDocument();
  });

  it("shows only the failure when the first load fails", async () => {
    renderPage(fakeConsoleApi({ adminSettingsGet: async () => Promise.reject(new ApiError("down", undefined, 500)) }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load settings.");
    expect(screen.queryByRole("region", { name: "App" })).toBeNull();
  });
});

describe("settings saves", () => {
  it("saving one card refreshes that card from the server and keeps unsaved edits in the others", async () => {
    const { api } = settingsServer();
    renderPage(api);
    await screen.findByRole("region", { name: "App" });
    await retype(field("Support contacts", "WhatsApp link"), "  https://wa.me/200  ");
    await retype(field("Dashboard video", "Video URL"), "https://youtu.be/typed-not-saved");
    await retype(field("Legal documents", "Privacy Policy"), "Privacy draft");
    await userEvent.click(button("Support contacts", "Save"));
    await waitFor(() => expect(field("Support contacts", "WhatsApp link")).toHaveValue("https://wa.me/200"));
    expect(api.adminSettingsUpdate).toHaveBeenCalledWith({ whatsapp_url: "https://wa.me/200" });
    expect(field("Dashboard video", "Video URL")).toHaveValue("https://youtu.be/typed-not-saved");
    expect(field("Legal documents", "Privacy Policy")).toHaveValue("Privacy draft");
    // The activity table follows the server.
    expect(within(card("Recent admin activity")).getByText("settings_update")).toBeInTheDocument();
  });

  it("saves that finish together refresh both fields, and the page shows the newest answer only", async () => {
    const { api, snapshot } = settingsServer();
    renderPage(api);
    await screen.findByRole("region", { name: "App" });
    const loads: ReturnType<typeof deferred<AdminSettingsAnswer>>[] = [];
    api.adminSettingsGet.mockImplementation(() => {
      const load = deferred<AdminSettingsAnswer>();
      loads.push(load);
      return load.promise;
    });
    await retype(field("Support contacts", "WhatsApp link"), "https://wa.me/300");
    await retype(field("Updates", "GitHub repo"), " acme/app ");
    await userEvent.click(button("Support contacts", "Save"));
    const afterFirst = snapshot();
    await userEvent.click(button("Updates", "Save"));
    await waitFor(() => expect(loads).toHaveLength(2));
    await act(async () => loads[1]!.resolve(snapshot()));
    // The older answer (without the repository) arrives last and is ignored.
    await act(async () => loads[0]!.resolve({ ...afterFirst, settings: { ...afterFirst.settings, github_repo: "stale/old" } }));
    expect(field("Support contacts", "WhatsApp link")).toHaveValue("https://wa.me/300");
    expect(field("Updates", "GitHub repo")).toHaveValue("acme/app");
    expect(within(card("Recent admin activity")).getAllByText("settings_update")).toHaveLength(2);
  });

  it.each([
    ["Support contacts", "WhatsApp link", "Save", " https://wa.me/5 ", { whatsapp_url: "https://wa.me/5" }],
    ["Dashboard video", "Video URL", "Save", "", { dashboard_video_url: "" }],
    ["Legal documents", "Privacy Policy", "Save Privacy", "  Indented privacy", { privacy_content: "  Indented privacy" }],
    ["Updates", "GitHub repo", "Save", "my.org-1/app.v-2", { github_repo: "my.org-1/app.v-2" }],
    ["Setup Hunter channel volume guard", "Setups per hour", "Save", "12 per hour", { setup_hunter_rate_limit_per_hour: 12 }],
    ["Setup Hunter channel volume guard", "Setups per hour", "Save", "0", { setup_hunter_rate_limit_per_hour: 0 }],
  ])("%s (%s = %j) sends only its own setting", async (title, label, save, typed, sent) => {
    const { api } = settingsServer();
    renderPage(api);
    await screen.findByRole("region", { name: "App" });
    await retype(field(title, label), typed);
    await userEvent.click(button(title, save));
    await waitFor(() => expect(api.adminSettingsUpdate).toHaveBeenCalledWith(sent));
    expect(api.adminSettingsUpdate).toHaveBeenCalledOnce();
  });

  it.each([
    ["Updates", "GitHub repo", "Save", "owner/repo/extra", 'GitHub repo must be in "owner/repo" format'],
    ["Updates", "GitHub repo", "Save", "owner/my repo", 'GitHub repo must be in "owner/repo" format'],
    ["Setup Hunter channel volume guard", "Setups per hour", "Save", "101", "Setup Hunter rate limit must be between 0 and 100"],
    ["Setup Hunter channel volume guard", "Setups per hour", "Save", "-1", "Setup Hunter rate limit must be between 0 and 100"],
    ["Setup Hunter channel volume guard", "Setups per hour", "Save", "", "Setup Hunter rate limit must be between 0 and 100"],
    ["Legal documents", "Terms and Conditions", "Save Terms", "   ", "Terms content cannot be blank"],
    ["Legal documents", "Privacy Policy", "Save Privacy", " ", "Privacy content cannot be blank"],
  ])("%s refuses %s = %j before sending", async (title, label, save, typed, message) => {
    const { api } = settingsServer();
    const dialogs = renderPage(api);
    await screen.findByRole("region", { name: "App" });
    await retype(field(title, label), typed);
    await userEvent.click(button(title, save));
    expect(errorLine()).toHaveTextContent(message);
    expect(api.adminSettingsUpdate).not.toHaveBeenCalled();
    expect(dialogs.confirm).not.toHaveBeenCalled();
  });

  it("disables only the running save, and a failure keeps the typed value and shows the server's words", async () => {
    const { api } = settingsServer();
    renderPage(api);
    await screen.findByRole("region", { name: "App" });
    const held = deferred<unknown>();
    api.adminSettingsUpdate.mockImplementationOnce(() => held.promise);
    await retype(field("Dashboard video", "Video URL"), "ftp://nope");
    await userEvent.click(button("Dashboard video", "Save"));
    expect(button("Dashboard video", "Save")).toBeDisabled();
    expect(button("Support contacts", "Save")).toBeEnabled();
    await act(async () => held.reject(new ApiError("dashboard_video_url must be an http(s) address", "invalid_field", 400)));
    expect(errorLine()).toHaveTextContent("dashboard_video_url must be an http(s) address");
    expect(field("Dashboard video", "Video URL")).toHaveValue("ftp://nope");
    expect(button("Dashboard video", "Save")).toBeEnabled();

    // The next save clears the line; a failure without words reads "Save failed".
    api.adminSettingsUpdate.mockRejectedValueOnce(new Error(""));
    await userEvent.click(button("Support contacts", "Save"));
    expect(errorLine()).toHaveTextContent(/^Save failed$/);
  });
});

describe("saving terms", () => {
  async function editTerms(confirm: boolean, text = "  New terms\nline two") {
    const { api } = settingsServer();
    const dialogs = renderPage(api, fakeDialogs({ confirm }));
    await screen.findByRole("region", { name: "App" });
    await retype(field("Legal documents", "Terms and Conditions"), text);
    await userEvent.click(button("Legal documents", "Save Terms"));
    return { api, dialogs };
  }

  it("asks first, saying every user will be asked to accept again; cancelling sends nothing", async () => {
    const { api, dialogs } = await editTerms(false);
    expect(dialogs.confirm).toHaveBeenCalledWith(TERMS_CONFIRM);
    expect(TERMS_CONFIRM).toMatch(/every user will be asked to accept the terms again/i);
    expect(api.adminSettingsUpdate).not.toHaveBeenCalled();
    expect(field("Legal documents", "Terms and Conditions")).toHaveValue("  New terms\nline two");
  });

  it("sends the text as typed once confirmed and shows the new version", async () => {
    const { api } = await editTerms(true);
    expect(api.adminSettingsUpdate).toHaveBeenCalledWith({ terms_content: "  New terms\nline two" });
    await waitFor(() => expect(card("Legal documents")).toHaveTextContent("(currently v4)"));
  });

  it("does not warn about unchanged terms, which publish no new version", async () => {
    const { api, dialogs } = await editTerms(false, "Old terms");
    expect(dialogs.confirm).not.toHaveBeenCalled();
    expect(api.adminSettingsUpdate).toHaveBeenCalledWith({ terms_content: "Old terms" });
  });
});

describe("releases cache", () => {
  it("reads Clearing… while it runs, then Cache cleared ✓ until the next press", async () => {
    const { api } = settingsServer();
    renderPage(api);
    await screen.findByRole("region", { name: "App" });
    const held = deferred<unknown>();
    api.adminReleasesCacheClear.mockImplementationOnce(() => held.promise);
    await userEvent.click(button("Updates", "Clear releases cache"));
    expect(button("Updates", "Clearing…")).toBeDisabled();
    await act(async () => held.resolve({ ok: true }));
    expect(button("Updates", "Cache cleared ✓")).toBeEnabled();
    const again = deferred<unknown>();
    api.adminReleasesCacheClear.mockImplementationOnce(() => again.promise);
    await userEvent.click(button("Updates", "Cache cleared ✓"));
    expect(button("Updates", "Clearing…")).toBeDisabled();
    await act(async () => again.reject(new Error("")));
    expect(errorLine()).toHaveTextContent("Cache clear failed");
    expect(button("Updates", "Clear releases cache")).toBeEnabled();
  });
});

describe("email diagnostics", () => {
  async function sendWith(answer: () => Promise<TestEmailAnswer>) {
    const { api } = settingsServer();
    api.adminTestEmail.mockImplementation(answer);
    renderPage(api);
    await screen.findByRole("region", { name: "App" });
    const address = field("Email diagnostics", "Test email address");
    return { api, address };
  }

  it("starts with the operator's address, sends it trimmed and is off for a blank address", async () => {
    const { api, address } = await sendWith(async () => ({ sent: true, attempts: [{ port: 2525, ok: true, error: null }] }));
    expect(address).toHaveValue("admin@example.com");
    await retype(address, "   ");
    expect(button("Email diagnostics", "Send test email")).toBeDisabled();
    await retype(address, " ops@example.com ");
    await userEvent.click(button("Email diagnostics", "Send test email"));
    expect(api.adminTestEmail).toHaveBeenCalledWith("ops@example.com");
    const shown = card("Email diagnostics");
    expect(await within(shown).findByText("Sent successfully - check the inbox.")).toBeInTheDocument();
    const row = within(within(shown).getByRole("table", { name: "Attempts" })).getAllByRole("row")[1]!;
    expect(row).toHaveTextContent("2525ok—");
  });

  it.each([
    [
      "the relay's refusal",
      { sent: false, error: "550 mailbox unavailable", attempts: [{ port: 2525, ok: false, error: "550 mailbox unavailable" }] },
      "550 mailbox unavailable",
      true,
    ],
    [
      "a server without mail set up",
      {
        sent: false,
        error: "E-mail is not configured on this server (start it with --smtp-host and --smtp-port)",
        attempts: [],
      },
      "E-mail is not configured on this server (start it with --smtp-host and --smtp-port)",
      false,
    ],
    ["no reason given", { sent: false, attempts: [] }, "Failed on every port tried.", false],
  ])("shows %s as it was reported", async (_case, answer: TestEmailAnswer, line, table) => {
    await sendWith(async () => answer);
    await userEvent.click(button("Email diagnostics", "Send test email"));
    const shown = card("Email diagnostics");
    expect(await within(shown).findByRole("status")).toHaveTextContent(line);
    expect(within(shown).queryByText("Sent successfully - check the inbox.")).toBeNull();
    expect(within(shown).queryByRole("table", { name: "Attempts" }) !== null).toBe(table);
    if (table) expect(within(shown).getByText("failed")).toHaveClass("badge-sell");
  });

  it("says Sending… while it runs and shows a failed request in the card", async () => {
    const held = deferred<TestEmailAnswer>();
    await sendWith(() => held.promise);
    await userEvent.click(button("Email diagnostics", "Send test email"));
    expect(button("Email diagnostics", "Sending…")).toBeDisabled();
    await act(async () => held.reject(new Error("")));
    expect(within(card("Email diagnostics")).getByRole("alert")).toHaveTextContent("Request failed");
  });
});

describe("telegram webhooks", () => {
  async function register(answer: () => Promise<WebhookAnswer>) {
    const { api } = settingsServer();
    api.adminTelegramRegisterWebhook.mockImplementation(answer);
    renderPage(api);
    await screen.findByRole("region", { name: "App" });
    await userEvent.click(button("Telegram webhooks", "Register webhooks"));
    return card("Telegram webhooks");
  }

  it("shows a bot without a token as not configured, neither failed nor registered", async () => {
    // The answer of a server with no bot tokens set.
    const description =
      "Not configured: this server has no Telegram bot token for support chat (telegram.support_bot_token), so no webhook was registered";
    const shown = await register(async () => ({
      support: { configured: false, set_ok: false, set_description: description, webhook_url: "", info: {} },
    }));
    const support = await within(shown).findByRole("group", { name: "Support chat bot" });
    expect(within(support).getByRole("status")).toHaveTextContent(description);
    expect(within(support).getByRole("status")).toHaveClass("settings-neutral");
    expect(support).not.toHaveTextContent("Webhook registered.");
    expect(support).not.toHaveTextContent("Registration failed.");
    expect(support).not.toHaveTextContent("Registered URL");
    expect(shown).toHaveTextContent("telegram.setup_hunter_bot_token and telegram.setup_hunter_webhook_secret");
  });

  it("shows each registered bot with its address, queue and Telegram's last delivery error", async () => {
    const lastError = Date.UTC(2025, 2, 5, 9, 0, 0) / 1000;
    const shown = await register(async () => ({
      support: {
        set_ok: true,
        set_description: "Webhook was set",
        webhook_url: "https://api.example.com/telegram/support",
        info: { pending_update_count: 2, last_error_message: "Connection timed out", last_error_date: lastError },
      },
      setup_hunter: { set_ok: false, set_description: "", webhook_url: "", info: {} },
    }));
    const support = await within(shown).findByRole("group", { name: "Support chat bot" });
    expect(support).toHaveTextContent("Webhook registered.");
    expect(support).toHaveTextContent("https://api.example.com/telegram/support");
    expect(support).toHaveTextContent("Pending updates2");
    expect(support).toHaveTextContent(/Telegram's last delivery error: Connection timed out \(2025-03-0\d \d\d:\d\d:00\)/);
    const hunter = within(shown).getByRole("group", { name: "Setup Hunter bot" });
    expect(within(hunter).getByRole("status")).toHaveTextContent("Registration failed.");
    expect(hunter).toHaveTextContent("Pending updates—");
    expect(shown).not.toHaveTextContent("telegram.setup_hunter_bot_token");
  });

  it("says Registering… while it runs and shows a failed request's message in the card", async () => {
    const held = deferred<WebhookAnswer>();
    const shown = await register(() => held.promise);
    expect(within(shown).getByRole("button", { name: "Registering…" })).toBeDisabled();
    await act(async () => held.reject(new ApiError("Forbidden", "forbidden", 403)));
    expect(within(shown).getByRole("alert")).toHaveTextContent("Forbidden");
  });
});
