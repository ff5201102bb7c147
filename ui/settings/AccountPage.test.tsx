import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";
import { deferred } from "../test/deferred";
import { ShellLiveTradesContext, type ShellLiveTradesPurpose } from "../shell/shellSeams";
import { ApiError } from "../vendor/apiError";
import { AccountPage, DISCONNECT_FAILED } from "./AccountPage";
import { NONE_REMAINING, UNKNOWN_REMAINING } from "./disconnectQuestion";
import { DEMO_ID, REAL_ID, SettingsFixture, fakeSettingsDeps, type SettingsFixtureProps } from "./testFixture";

const USER = { id: 7, name: "Ada Trader", email: "ada@example.com", role: "user" };

function renderPage(props: Omit<SettingsFixtureProps, "children"> = {}) {
  return render(
    <SettingsFixture account={{ user: USER }} {...props}>
      <AccountPage />
    </SettingsFixture>,
  );
}

const failing = () => Promise.reject(new ApiError("Could not reach the Varnel server", "network_error", 0, null));

describe("AccountPage identities", () => {
  it("shows the Varnel user and the Deriv accounts with their ids masked", async () => {
    renderPage({ balances: { [REAL_ID]: { balance: 1234.5, currency: "USD" } } });
    const varnel = screen.getByRole("region", { name: "Varnel account" });
    expect(within(varnel).getByText("AD")).toBeInTheDocument();
    expect(within(varnel).getByText("Ada Trader")).toBeInTheDocument();
    expect(within(varnel).getByText("ada@example.com")).toBeInTheDocument();

    const deriv = screen.getByRole("region", { name: "Deriv account" });
    expect(within(deriv).getByText("CR")).toBeInTheDocument();
    const rows = within(deriv).getAllByRole("row").slice(1);
    expect(
      rows.map((row) =>
        within(row)
          .getAllByRole("cell")
          .map((c) => c.textContent),
      ),
    ).toEqual([
      ["CR90*****23", "Real", "USD", "1234.50"],
      ["VRTC*****21", "Demo", "USD", "—"],
    ]);
    // The table masks without a reveal button; only the current id above it has one.
    expect(within(deriv).getAllByRole("button", { name: "Show Deriv account id" })).toHaveLength(1);
    expect(deriv).not.toHaveTextContent(REAL_ID);
    expect(await within(deriv).findByTestId("reconnect-attempts")).toHaveTextContent(
      "Reconnection attempts used: 1 of 3 (2 remaining)",
    );
  });

  it("reveals the current id from its eye button", async () => {
    renderPage();
    const deriv = screen.getByRole("region", { name: "Deriv account" });
    await userEvent.click(within(deriv).getByRole("button", { name: "Show Deriv account id" }));
    expect(deriv).toHaveTextContent(REAL_ID);
    expect(within(deriv).getByRole("button", { name: "Hide Deriv account id" })).toBeInTheDocument();
  });

  it("leaves the attempts line out when the link status cannot be read", async () => {
    const deps = fakeSettingsDeps({ derivStatus: vi.fn(failing) });
    renderPage({ deps });
    await waitFor(() => expect(deps.derivStatus).toHaveBeenCalledTimes(1));
    expect(screen.queryByTestId("reconnect-attempts")).not.toBeInTheDocument();
  });

  it("gives a demo-role user the simulated accounts, with reveal buttons, and no link status or disconnect", async () => {
    const deps = fakeSettingsDeps();
    renderPage({ deps, account: { user: { ...USER, role: "demo" } } });
    const sim = screen.getByRole("region", { name: "Simulated trading access" });
    expect(sim).toHaveTextContent(
      "Simulated trading access - trades on this account are simulated by Varnel and do not involve a live Deriv account.",
    );
    expect(within(sim).getAllByRole("button", { name: "Show Deriv account id" })).toHaveLength(2);
    expect(sim).not.toHaveTextContent(DEMO_ID);
    expect(screen.queryByRole("region", { name: "Deriv account" })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Disconnect Deriv" })).not.toBeInTheDocument();
    await act(async () => {});
    expect(deps.derivStatus).not.toHaveBeenCalled();
  });
});

describe("AccountPage preferences", () => {
  it("flips the theme from the button, which names the theme it switches to", async () => {
    renderPage();
    await userEvent.click(screen.getByRole("button", { name: "Switch to light" }));
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
    expect(localStorage.getItem("varnel_theme")).toBe("light");
    await userEvent.click(screen.getByRole("button", { name: "Switch to dark" }));
    expect(document.documentElement).toHaveAttribute("data-theme", "dark");
  });

  it("turns advanced trading mode on and off with its switch", async () => {
    renderPage();
    const advanced = screen.getByRole("switch", { name: "Advanced trading mode" });
    expect(advanced).toHaveAttribute("aria-checked", "false");
    await userEvent.click(advanced);
    expect(advanced).toHaveAttribute("aria-checked", "true");
    expect(localStorage.getItem("varnel_advanced_mode")).toBe("1");
  });

  it("hands the sound switch to the support context when it offers one", async () => {
    const setMuted = vi.fn();
    renderPage({ support: { muted: true, setMuted } });
    const sound = screen.getByRole("switch", { name: "Sound notifications" });
    expect(sound).toHaveAttribute("aria-checked", "false");
    await userEvent.click(sound);
    expect(setMuted).toHaveBeenCalledWith(false);
  });

  it("keeps the sound choice in the support key when no support context offers the switch", async () => {
    renderPage();
    const sound = screen.getByRole("switch", { name: "Sound notifications" });
    expect(sound).toHaveAttribute("aria-checked", "true");
    await userEvent.click(sound);
    expect(sound).toHaveAttribute("aria-checked", "false");
    expect(localStorage.getItem("varnel_sound_mute")).toBe("1");
  });
});

describe("AccountPage disconnecting Deriv", () => {
  const RULES = "Are you sure? You can disconnect and reconnect your account only 3 times.";

  it.each([
    [
      "the page's status failed but the fresh one answers",
      [failing, async () => ({ attempts_used: 1, attempts_remaining: 2 })],
      "Attempts remaining: 2.",
    ],
    ["neither status request answers", [failing, failing], UNKNOWN_REMAINING],
    [
      "no reconnections are left",
      [async () => ({ attempts_used: 3, attempts_remaining: 0 }), async () => ({ attempts_used: 3, attempts_remaining: 0 })],
      NONE_REMAINING,
    ],
    [
      "the count changed since the page opened",
      [async () => ({ attempts_used: 0, attempts_remaining: 3 }), async () => ({ attempts_used: 2, attempts_remaining: 1 })],
      "Attempts remaining: 1.",
    ],
  ] as const)("asks with the count read when pressed: %s", async (_case, answers, expected) => {
    const derivStatus = vi.fn();
    for (const answer of answers) derivStatus.mockImplementationOnce(answer);
    const confirm = vi.fn((_question: string) => false);
    renderPage({ deps: fakeSettingsDeps({ derivStatus, confirm }) });
    await act(async () => {});
    await userEvent.click(screen.getByRole("button", { name: "Disconnect Deriv" }));
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(derivStatus).toHaveBeenCalledTimes(2);
    const question = confirm.mock.calls[0]?.[0] ?? "";
    expect(question.startsWith(RULES)).toBe(true);
    expect(question.endsWith(expected)).toBe(true);
  });

  it("keeps the count from when the page opened when the fresh request fails", async () => {
    const derivStatus = vi
      .fn()
      .mockResolvedValueOnce({ attempts_used: 2, attempts_remaining: 1 })
      .mockImplementationOnce(failing);
    const confirm = vi.fn((_question: string) => false);
    renderPage({ deps: fakeSettingsDeps({ derivStatus, confirm }) });
    await screen.findByTestId("reconnect-attempts");
    await userEvent.click(screen.getByRole("button", { name: "Disconnect Deriv" }));
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(confirm.mock.calls[0]?.[0]).toMatch(/Attempts remaining: 1\.$/);
  });

  it("does nothing when the question is declined", async () => {
    const disconnectDeriv = vi.fn(async () => null);
    renderPage({ deps: fakeSettingsDeps({ confirm: () => false }), session: { disconnectDeriv } });
    await userEvent.click(screen.getByRole("button", { name: "Disconnect Deriv" }));
    expect(await screen.findByRole("button", { name: "Disconnect Deriv" })).toBeEnabled();
    expect(disconnectDeriv).not.toHaveBeenCalled();
  });

  it("disables the button while disconnecting", async () => {
    const pending = deferred<unknown>();
    const disconnectDeriv = vi.fn(() => pending.promise);
    renderPage({ session: { disconnectDeriv } });
    await userEvent.click(screen.getByRole("button", { name: "Disconnect Deriv" }));
    expect(await screen.findByRole("button", { name: "Disconnecting…" })).toBeDisabled();
    expect(disconnectDeriv).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve(null));
  });

  it.each([
    ["the error's message", new ApiError("Deriv link is locked", "locked", 423, null), "Deriv link is locked"],
    ["the fixed text without a message", "boom", DISCONNECT_FAILED],
  ])("reports a failed disconnection with %s and lets the user try again", async (_case, error, text) => {
    const disconnectDeriv = vi.fn(() => Promise.reject(error));
    renderPage({ session: { disconnectDeriv } });
    await userEvent.click(screen.getByRole("button", { name: "Disconnect Deriv" }));
    const toasts = screen.getByRole("list", { name: "toasts" });
    expect(await within(toasts).findByText(text)).toHaveAttribute("data-kind", "bad");
    expect(screen.getByRole("button", { name: "Disconnect Deriv" })).toBeEnabled();
  });
});

describe("AccountPage disconnecting Deriv with live work", () => {
  const LIVE = {
    count: 2,
    markets: ["Boom 500"],
    bot: { name: "Drift Follower", running: true, openTrades: 1, markets: ["Crash 500"] },
  };

  function renderLive(closeAll: () => Promise<void> = vi.fn(async () => {})) {
    const disconnectDeriv = vi.fn(async () => null);
    const summary = vi.fn((_purpose?: ShellLiveTradesPurpose) => LIVE);
    render(
      <SettingsFixture account={{ user: USER }} session={{ disconnectDeriv }}>
        <ShellLiveTradesContext.Provider value={{ summary, closeAll }}>
          <AccountPage />
        </ShellLiveTradesContext.Provider>
      </SettingsFixture>,
    );
    return { disconnectDeriv, summary };
  }

  async function askToDisconnect() {
    await userEvent.click(screen.getByRole("button", { name: "Disconnect Deriv" }));
    return screen.findByRole("dialog", { name: "Disconnect Deriv?" });
  }

  it("names the trades and the bot after the attempts question, and Cancel keeps the link", async () => {
    const { disconnectDeriv, summary } = renderLive();
    const dialog = await askToDisconnect();
    expect(summary).toHaveBeenCalledWith("leave");
    expect(within(dialog).getByTestId("live-work-text")).toHaveTextContent(
      "You have 2 live trades on Boom 500. The bot Drift Follower is running, with 1 open trade on Crash 500. " +
        "Your trades stay open at Deriv after you disconnect, and their session target and loss limit stop being watched. " +
        "Drift Follower cannot trade or follow its trades without the Deriv link.",
    );
    expect(screen.getByRole("button", { name: "Disconnect Deriv" })).toBeDisabled();
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(disconnectDeriv).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Disconnect Deriv" })).toBeEnabled();
  });

  it("disconnects anyway when told to", async () => {
    const { disconnectDeriv } = renderLive();
    const dialog = await askToDisconnect();
    await userEvent.click(within(dialog).getByRole("button", { name: "Disconnect anyway" }));
    expect(disconnectDeriv).toHaveBeenCalledTimes(1);
  });

  it("disconnects only once the bot is stopped and every trade closed, and not when some stay open", async () => {
    const closing = deferred<void>();
    const closeAll = vi.fn().mockReturnValueOnce(closing.promise).mockResolvedValueOnce(undefined);
    const { disconnectDeriv } = renderLive(closeAll);
    const dialog = await askToDisconnect();
    await userEvent.click(within(dialog).getByRole("button", { name: "Stop the bot, close all trades and disconnect" }));
    expect(disconnectDeriv).not.toHaveBeenCalled();
    await act(async () => closing.reject(new Error("Could not close every trade: 1 trade is still open at Deriv.")));
    expect(within(dialog).getByRole("alert")).toHaveTextContent(
      "Could not close every trade: 1 trade is still open at Deriv. Try again, or disconnect anyway.",
    );
    expect(disconnectDeriv).not.toHaveBeenCalled();
    await userEvent.click(within(dialog).getByRole("button", { name: "Stop the bot, close all trades and disconnect" }));
    await waitFor(() => expect(disconnectDeriv).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("AccountPage documents and sign-out", () => {
  it("loads a document each time its viewer opens, and shows a failure in place of the text", async () => {
    const firstAnswer = deferred<never>();
    const documentsGet = vi
      .fn()
      .mockReturnValueOnce(firstAnswer.promise)
      .mockResolvedValueOnce({ content: "Line one.\nLine two.", version: 2, accepted: true });
    renderPage({ deps: fakeSettingsDeps({ documentsGet }) });
    await userEvent.click(screen.getByRole("button", { name: "Privacy Policy" }));
    const first = screen.getByRole("dialog", { name: "Privacy Policy" });
    expect(first).toHaveTextContent("Loading…");
    await act(async () => firstAnswer.reject(new Error("offline")));
    expect(await within(first).findByText("Could not load this document.")).toBeInTheDocument();
    await userEvent.click(within(first).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Terms and Conditions" }));
    const second = screen.getByRole("dialog", { name: "Terms and Conditions" });
    await waitFor(() => expect(second).toHaveTextContent("Line one. Line two.", { normalizeWhitespace: true }));
    expect(documentsGet.mock.calls).toEqual([["privacy"], ["terms"]]);
    await userEvent.click(screen.getByTestId("document-backdrop"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each([
    ["Yes, log out", 1],
    ["No, cancel", 0],
  ])("signs out of Varnel only after %j", async (answer, calls) => {
    const logout = vi.fn();
    renderPage({ account: { user: USER, logout } });
    await userEvent.click(screen.getByRole("button", { name: "Sign out of Varnel" }));
    const dialog = screen.getByRole("dialog", { name: "Log out?" });
    expect(dialog).toHaveTextContent("Are you sure you want to log out?");
    await userEvent.click(within(dialog).getByRole("button", { name: answer }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(logout).toHaveBeenCalledTimes(calls);
  });
});
