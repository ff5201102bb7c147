import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { ContentArea } from "../shell/ContentArea";
import type { NavId } from "../shell/nav";
import { placeholderFor } from "../shell/PlaceholderScreen";
import type { ScreenRegistry } from "../shell/screens";
import { createTradeJournal, SESSIONS_KEY } from "../trading/journal";
import type { SessionRecord } from "../trading/types";
import { COMMUNITY_PROMPT_KEY } from "./communityPrompt";
import { DashboardScreen, NO_SESSIONS_TEXT } from "./DashboardScreen";
import { DashboardFixture, fakeDeps } from "./testFixture";

vi.mock("../market/TradingChart", () => ({ TradingChart: () => <div data-testid="trading-chart" /> }));

const NOW = new Date(2026, 5, 15, 15, 0).getTime();
// The widgets' statistics are tested on their own; here they never answer.
const silentStats = () => new Promise<never>(() => {});

function session(minutesAgo: number, result: number, symbol = "Boom 500"): SessionRecord {
  return { time: NOW - minutesAgo * 60_000, symbol, trades: 2, result, sessionId: `s-${minutesAgo}` };
}

function storeSessions(...sessions: SessionRecord[]) {
  localStorage.setItem(SESSIONS_KEY, JSON.stringify(sessions));
}

function renderDashboard(options: { broker?: Parameters<typeof DashboardFixture>[0]["broker"]; prompt?: boolean } = {}) {
  // The prompt has its own tests; elsewhere it stays closed.
  if (options.prompt !== true) localStorage.setItem(COMMUNITY_PROMPT_KEY, "never");
  const deps = fakeDeps({ now: () => NOW, statsPublic: silentStats });
  render(
    <DashboardFixture deps={deps} broker={options.broker}>
      <DashboardScreen />
    </DashboardFixture>,
  );
  return deps;
}

const metric = (testId: string) => screen.getByTestId(testId);

function tableRows(): string[][] {
  const table = screen.getByRole("table", { name: "Recent sessions" });
  return within(table)
    .getAllByRole("row")
    .slice(1)
    .map((row) =>
      within(row)
        .getAllByRole("cell")
        .map((cell) => cell.textContent ?? ""),
    );
}

describe("dashboard figures", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["a loss", [session(30, -5), session(10, 1.8)], "-$3.20", "bad", "2"],
    ["break-even", [session(30, -1.25), session(10, 1.25)], "+$0.00", "good", "2"],
    ["no session", [], "+$0.00", "good", "0"],
  ])("with %s shows today's P/L and sessions", (_name, sessions, pl, tone, count) => {
    storeSessions(...sessions);
    renderDashboard();
    expect(metric("metric-pl")).toHaveTextContent(pl);
    expect(metric("metric-pl")).toHaveClass(tone);
    expect(metric("metric-sessions")).toHaveTextContent(count);
  });

  it("leaves yesterday's sessions out of the figures and the table", () => {
    storeSessions(session(10, 2), session(16 * 60, -50));
    renderDashboard();
    expect(metric("metric-pl")).toHaveTextContent("+$2.00");
    expect(tableRows()).toHaveLength(1);
  });

  it("lists today's sessions newest first", () => {
    storeSessions(session(90, -1.5, "Crash 300"), session(5, 2.25));
    renderDashboard();
    expect(tableRows()).toEqual([
      ["14:55", "Boom 500", "2", "$2.25"],
      ["13:30", "Crash 300", "2", "-$1.50"],
    ]);
  });

  it("says how sessions appear while there are none", () => {
    renderDashboard();
    expect(tableRows()).toEqual([[NO_SESSIONS_TEXT]]);
  });

  it.each([
    ["the account in use", { activeLogin: "VRTC2", auth: { loginid: "CR1", is_virtual: false, account_list: [] } }, "$10,000.00"],
    ["the session's account when none is picked", { auth: { loginid: "CR1", is_virtual: false, account_list: [] } }, "$25.50"],
    ["nothing when the balance is unknown", { activeLogin: "CR9" }, "$0.00"],
  ])("shows the balance of %s", (_name, session, text) => {
    const balances = { CR1: { balance: 25.5, currency: "USD" }, VRTC2: { balance: 10_000, currency: "USD" } };
    renderDashboard({ broker: { ...session, balances } });
    expect(metric("metric-balance")).toHaveTextContent(text);
  });
});

describe("dashboard kept mounted", () => {
  it("shows a session that ended while another screen was shown", () => {
    localStorage.setItem(COMMUNITY_PROMPT_KEY, "never");
    const screens: ScreenRegistry = {
      dashboard: DashboardScreen,
      trade: placeholderFor("trade"),
      charts: placeholderFor("charts"),
      signals: placeholderFor("signals"),
      reviews: placeholderFor("reviews"),
      support: placeholderFor("support"),
      account: placeholderFor("account"),
      bots: placeholderFor("bots"),
    };
    let go: (nav: NavId) => void = () => {};
    function Shell() {
      const [nav, setNav] = useState<NavId>("dashboard");
      go = setNav;
      return <ContentArea nav={nav} screens={screens} />;
    }
    render(
      <DashboardFixture deps={fakeDeps({ statsPublic: silentStats })}>
        <Shell />
      </DashboardFixture>,
    );
    expect(screen.getByText(NO_SESSIONS_TEXT)).toBeInTheDocument();
    act(() => go("trade"));
    // A session ends on the trade screen: the journal writes it and announces it.
    const journal = createTradeJournal({ jwt: () => null, newSessionId: () => "s-1" });
    act(() => journal.appendSession({ time: Date.now(), symbol: "Crash 500", trades: 4, result: -3.2 }));
    act(() => go("dashboard"));
    expect(tableRows()).toEqual([[expect.stringMatching(/^\d\d:\d\d$/), "Crash 500", "4", "-$3.20"]]);
    expect(metric("metric-pl")).toHaveTextContent("-$3.20");
    expect(metric("metric-sessions")).toHaveTextContent("1");
  });
});

describe("community prompt over the dashboard", () => {
  const dialog = () => screen.queryByRole("dialog", { name: "Join Varnel on Telegram" });

  it.each([
    ["a click outside", () => fireEvent.click(screen.getByTestId("community-backdrop")), String(NOW + 3 * 86_400_000)],
    ["the Escape key", () => fireEvent.keyDown(document, { key: "Escape" }), String(NOW + 3 * 86_400_000)],
    ['"Don\'t show this again"', () => fireEvent.click(screen.getByRole("button", { name: "Don't show this again" })), "never"],
  ])("closes on %s and stores when to ask again", (_name, close, stored) => {
    renderDashboard({ prompt: true });
    expect(dialog()).toBeInTheDocument();
    close();
    expect(dialog()).toBeNull();
    expect(localStorage.getItem(COMMUNITY_PROMPT_KEY)).toBe(stored);
  });

  it('opens the channel from "Join our Telegram" and closes for three days', () => {
    const deps = renderDashboard({ prompt: true });
    fireEvent.click(screen.getByRole("button", { name: "Join our Telegram" }));
    expect(deps.openExternal).toHaveBeenCalledWith("https://t.me/varnel_community");
    expect(dialog()).toBeNull();
    expect(localStorage.getItem(COMMUNITY_PROMPT_KEY)).toBe(String(NOW + 3 * 86_400_000));
  });

  it("stays closed while the stored time is ahead", () => {
    localStorage.setItem(COMMUNITY_PROMPT_KEY, String(NOW + 1));
    renderDashboard({ prompt: true });
    expect(dialog()).toBeNull();
  });
});
