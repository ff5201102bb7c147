import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { botSnapshot, fakeBots, WithBots } from "../bots/testBots";
import type { BotContextValue } from "../bots/botTypes";
import { useShellLiveTrades, type ShellLiveTrades } from "../shell/shellSeams";
import { TradeEnvironmentContext, type TradeEnvironment, type TradeSessions } from "../trade/tradeEnvironment";
import type { ManualSessionsSnapshot, ManualTrade } from "../trading/manualSessionTypes";
import { askBeforeClosing } from "./closeQuestion";
import { CLOSE_ALL_STOP_REASON } from "./liveTradesSeam";
import { LiveWorkRoot } from "./LiveWorkRoot";

const EMPTY: ManualSessionsSnapshot = {
  trades: [],
  sessions: {},
  placing: false,
  buying: false,
  untradable: [],
  reconcileNotice: null,
  demoSignal: null,
  spikeIncoming: false,
  confirmation: null,
  anyLive: false,
};

function trade(id: string, symbolLabel: string): ManualTrade {
  return {
    id,
    symbolCode: symbolLabel === "Boom 500" ? "BOOM500" : "CRASH500",
    symbolLabel,
    side: "Buy",
    stake: 5,
    pl: 0,
    live: true,
    entryPrice: null,
    tpPrice: null,
    slPrice: null,
    openTime: null,
    sessionId: id,
  };
}

class FakeSessions implements TradeSessions {
  snapshot: ManualSessionsSnapshot = EMPTY;
  private readonly listeners = new Set<() => void>();
  placeBatch = vi.fn(async () => {});
  closeTrade = vi.fn(async () => {});
  closeAllPositions = vi.fn(async () => {});
  answerConfirmation = vi.fn((_yes: boolean) => {});
  subscribe(listener: () => void) {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  getSnapshot() {
    return this.snapshot;
  }
  show(patch: Partial<ManualSessionsSnapshot>) {
    act(() => {
      this.snapshot = { ...this.snapshot, ...patch };
      for (const listener of this.listeners) listener();
    });
  }
}

function environment(sessions: FakeSessions): TradeEnvironment {
  return {
    sessions,
    engine: { previewProposal: async () => ({ spot: null }) },
    simulated: false,
    brokerVirtual: true,
    loginId: "VRTC200001",
    currency: "USD",
    balance: 1000,
    connectionState: "online",
    browserOnline: true,
    multipliers: { send: () => Promise.reject(new Error("offline")) },
    subscribeTicks: () => () => {},
  };
}

/** What the shell reads, as the last render saw it. */
const shellView: { live: ShellLiveTrades | null } = { live: null };

/** Another screen than the trade screen. */
function ChartsScreen() {
  shellView.live = useShellLiveTrades();
  return <section aria-label="Charts" />;
}

function renderRoot(bots: BotContextValue = fakeBots()) {
  const sessions = new FakeSessions();
  const view = render(
    <WithBots bots={bots}>
      <TradeEnvironmentContext.Provider value={environment(sessions)}>
        <LiveWorkRoot>
          <ChartsScreen />
        </LiveWorkRoot>
      </TradeEnvironmentContext.Provider>
    </WithBots>,
  );
  return { ...view, sessions };
}

afterEach(() => vi.useRealTimers());

describe("the mid-batch question", () => {
  const text = "2 trade(s) were already placed on Boom 500 before this failure. Close them now?";

  it.each([
    ["Yes, close them", true],
    ["No, keep them", false],
  ] as const)("shows over another screen and %s answers it", (button, yes) => {
    const { sessions } = renderRoot();
    sessions.show({ confirmation: { text } });
    const dialog = screen.getByRole("dialog", { name: "Placement stopped" });
    expect(dialog).toHaveTextContent(text);
    expect(screen.getByRole("region", { name: "Charts" })).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: button }));
    expect(sessions.answerConfirmation).toHaveBeenCalledExactlyOnceWith(yes);
    sessions.show({ confirmation: null });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("is answered by Escape only while it is there to be seen", () => {
    const { sessions } = renderRoot();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(sessions.answerConfirmation).not.toHaveBeenCalled();
    sessions.show({ confirmation: { text } });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(sessions.answerConfirmation).toHaveBeenCalledExactlyOnceWith(false);
  });
});

describe("what the shell reads as live", () => {
  it("names the manual trades and the attached bot, and closing stops the bot", async () => {
    const bots = fakeBots(botSnapshot({ name: "Drift Follower", loginId: "VRTC200001" }));
    const { sessions } = renderRoot(bots);
    sessions.show({ trades: [trade("1", "Boom 500"), trade("2", "Crash 500")], anyLive: true });
    expect(shellView.live?.summary()).toEqual({
      count: 2,
      markets: ["Boom 500", "Crash 500"],
      bot: { name: "Drift Follower", running: true, paused: false, openTrades: 0, markets: [] },
      simulated: false,
    });
    const closed = shellView.live?.closeAll();
    expect(bots.stopBot).toHaveBeenCalledExactlyOnceWith(CLOSE_ALL_STOP_REASON);
    expect(sessions.closeAllPositions).toHaveBeenCalledTimes(1);
    sessions.show({ trades: [], anyLive: false });
    await expect(closed).resolves.toBeUndefined();
  });
});

describe("the question before the window closes", () => {
  it("has nothing to ask while nothing is live", () => {
    renderRoot();
    expect(askBeforeClosing()).toBeNull();
  });

  it.each([
    ["Close anyway", true],
    ["Cancel", false],
  ] as const)("names the bot and the trades, and %s answers it", async (button, close) => {
    const { sessions } = renderRoot(fakeBots(botSnapshot({ name: "Drift Follower" })));
    sessions.show({ trades: [trade("1", "Boom 500")], anyLive: true });
    let answer: Promise<boolean> | null = null;
    act(() => {
      answer = askBeforeClosing();
    });
    const dialog = screen.getByRole("dialog", { name: "Close Varnel?" });
    expect(within(dialog).getByTestId("live-work-text")).toHaveTextContent(
      "You have 1 live trade on Boom 500. The bot Drift Follower is running, with no open trade.",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: button }));
    expect(await (answer as unknown as Promise<boolean>)).toBe(close);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lets the close go on when the application goes away under the question", async () => {
    const { sessions, unmount } = renderRoot();
    sessions.show({ trades: [trade("1", "Boom 500")], anyLive: true });
    let answer: Promise<boolean> | null = null;
    act(() => {
      answer = askBeforeClosing();
    });
    unmount();
    expect(await (answer as unknown as Promise<boolean>)).toBe(true);
    expect(askBeforeClosing()).toBeNull();
  });
});
