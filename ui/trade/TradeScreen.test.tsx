import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { TradingChartProps } from "../market/TradingChart";
import { BotContext } from "../bots/botContext";
import type { BotContextValue, BotTrade } from "../bots/botTypes";
import { botSnapshot, fakeBots } from "../bots/testBots";
import { useShellState } from "../shell/ShellStateContext";
import { ShellHarness } from "../shell/testHarness";
import type { ManualSessionsSnapshot, ManualTrade, SessionOrder } from "../trading/manualSessionTypes";
import { TradeEnvironmentContext, type TradeEnvironment, type TradeSessions } from "./tradeEnvironment";
import { TradeScreen, botPositionsOn } from "./TradeScreen";

// The screen with a fake session controller and a fake engine. The chart is replaced by a stand-in
// that lets the test report prices and shows the levels it was given (the real chart is checked in
// the browser tests).
const chart: { props: TradingChartProps | null } = { props: null };
vi.mock("../market/TradingChart", () => ({
  TradingChart: (props: TradingChartProps) => {
    chart.props = props;
    return <div data-testid="trading-chart" data-levels={(props.levels ?? []).map((l) => l.id).join(" ")} />;
  },
}));

const PRICE = 5000;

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

class FakeSessions implements TradeSessions {
  snapshot: ManualSessionsSnapshot = EMPTY;
  private readonly listeners = new Set<() => void>();
  placeBatch = vi.fn(async (_order: SessionOrder) => {});
  closeTrade = vi.fn(async (_trade: Pick<ManualTrade, "id">) => {});
  closeAllPositions = vi.fn(async () => {});
  answerConfirmation = vi.fn((_yes: boolean) => {});
  offered?: (symbols: readonly string[]) => void;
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

let sessions: FakeSessions;
let previewProposal: Mock<TradeEnvironment["engine"]["previewProposal"]>;

function environment(overrides: Partial<TradeEnvironment> = {}): TradeEnvironment {
  return {
    sessions,
    engine: { previewProposal },
    simulated: false,
    brokerVirtual: true,
    loginId: "VRTC200001",
    currency: "USD",
    balance: 1000,
    connectionState: "online",
    browserOnline: true,
    // No answer: the fallback multipliers 100 to 500 are used at once.
    multipliers: { send: () => Promise.reject(new Error("offline")) },
    subscribeTicks: () => () => {},
    ...overrides,
  };
}

function Toasts() {
  const { toasts } = useShellState();
  return (
    <ul aria-label="toasts">
      {toasts.map((t) => (
        <li key={String(t.id)} data-kind={t.kind}>
          {t.msg}
        </li>
      ))}
    </ul>
  );
}

function renderScreen(overrides: Partial<TradeEnvironment> = {}, extra: ReactNode = null, bots: BotContextValue | null = null) {
  const env = environment(overrides);
  const content = (
    <>
      <TradeScreen />
      <Toasts />
      {extra}
    </>
  );
  // Without a bot the tree is the one the tests that re-render it build themselves.
  const view = render(
    <ShellHarness>
      <TradeEnvironmentContext.Provider value={env}>
        {bots === null ? content : <BotContext.Provider value={bots}>{content}</BotContext.Provider>}
      </TradeEnvironmentContext.Provider>
    </ShellHarness>,
  );
  return { ...view, env };
}

async function reportPrice(price = PRICE) {
  await waitFor(() => expect(chart.props).not.toBeNull());
  act(() => chart.props?.onPrice?.(price));
}

function card() {
  return within(screen.getByTestId("place-trades"));
}

/** Sizes 5 trades of 0.10 lots at 5000 (stake $5.00 at ×100) with a $10 target and a $15 loss limit. */
async function fillOrder() {
  await reportPrice();
  fireEvent.change(card().getByLabelText("Stop when profit reaches ($)"), { target: { value: "10" } });
  fireEvent.change(card().getByLabelText("Stop when loss reaches ($)"), { target: { value: "15" } });
  await waitFor(() => expect(card().getByRole("button", { name: "Buy ×5" })).toBeEnabled());
}

beforeEach(() => {
  chart.props = null;
  sessions = new FakeSessions();
  previewProposal = vi.fn<TradeEnvironment["engine"]["previewProposal"]>(async () => ({ spot: PRICE }));
});

describe("trade screen", () => {
  it("keeps both buttons disabled and says it is loading until the chart reports a price", async () => {
    renderScreen();
    expect(screen.getByTestId("preview-price")).toHaveTextContent("—");
    expect(card().getByTestId("sizing-problem")).toHaveTextContent("Loading market data…");
    expect(card().getByRole("button", { name: "Buy ×5" })).toBeDisabled();
    expect(card().getByRole("button", { name: "Sell ×5" })).toBeDisabled();

    await fillOrder();
    expect(card().queryByTestId("sizing-problem")).toBeNull();
    expect(screen.getByTestId("preview-price")).toHaveTextContent("5,000.00");
  });

  it.each([
    {
      kind: "real",
      env: { brokerVirtual: false, loginId: "CR100001" },
      label: "REAL",
      id: "CR10*****01",
      hint: "You are on a REAL account — real money.",
    },
    {
      kind: "virtual",
      env: { brokerVirtual: true, loginId: "VRTC200001" },
      label: "Demo",
      id: "VRTC*****01",
      hint: "You are on a demo account.",
    },
    {
      // A demo-role user on a real broker account: the hint follows the badge, never "real money".
      kind: "simulated",
      env: { simulated: true, brokerVirtual: false, loginId: "SIMR1234567" },
      label: "Simulated",
      id: "SIMR*****67",
      hint: "You are on a simulated account — no money at Deriv is used.",
    },
  ])(
    "shows the $kind account beside the order controls, and the hint under the buttons agrees",
    ({ kind, env, label, id, hint }) => {
      renderScreen(env);
      const badge = screen.getByTestId("trade-account");
      expect(badge).toHaveAttribute("data-kind", kind);
      expect(badge).toHaveTextContent(label);
      expect(badge).toHaveTextContent(id);
      expect(badge).not.toHaveTextContent(env.loginId);
      const closing = card().getByText(/^All trades on a symbol close automatically/);
      expect(closing.textContent?.endsWith(` above. ${hint}`)).toBe(true);
      if (kind !== "real") expect(screen.queryByText(/real money/)).toBeNull();
    },
  );

  it.each([
    { account: "virtual", env: { brokerVirtual: true }, wallet: undefined },
    { account: "simulated on the real wallet", env: { simulated: true, brokerVirtual: false }, wallet: "real" },
    { account: "simulated on the demo wallet", env: { simulated: true, brokerVirtual: true }, wallet: "demo" },
  ])("places straight away on a $account account", async ({ env, wallet }) => {
    renderScreen(env);
    await fillOrder();
    fireEvent.click(card().getByRole("button", { name: "Sell ×5" }));
    await waitFor(() => expect(sessions.placeBatch).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole("dialog")).toBeNull();
    const order = sessions.placeBatch.mock.calls[0]?.[0];
    expect(order).toMatchObject({ side: "Sell", symbolCode: "BOOM500", count: 5, stake: 5, multiplier: 100 });
    expect(order?.wallet).toBe(wallet);
    expect(previewProposal).toHaveBeenCalledWith(order);
  });

  it("asks before placing with real money: Cancel places nothing, Confirm places the order it showed", async () => {
    renderScreen({ brokerVirtual: false, loginId: "CR100001" });
    await fillOrder();

    fireEvent.click(card().getByRole("button", { name: "Buy ×5" }));
    let dialog = await screen.findByRole("dialog", { name: "Confirm real-money trade" });
    expect(dialog).toHaveTextContent("Placing 5 Buy trades on Boom 500 risking $15.00 total.");
    const rows = within(dialog)
      .getAllByRole("term")
      .map((term) => `${term.textContent}: ${term.nextElementSibling?.textContent ?? ""}`);
    expect(rows).toEqual([
      "Market: Boom 500",
      "Account: REAL CR10*****01",
      "Lots per trade: 0.10",
      "Stake × multiplier: $5.00 × 100",
      "Take profit each: None",
      "Stop loss each: $3.00",
      "Session target: +$10.00",
      "Session loss limit: -$15.00",
    ]);
    expect(dialog).toHaveTextContent("Session ends automatically at +$10.00 profit or -$15.00 loss.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(sessions.placeBatch).not.toHaveBeenCalled();

    fireEvent.click(card().getByRole("button", { name: "Buy ×5" }));
    dialog = await screen.findByRole("dialog", { name: "Confirm real-money trade" });
    // A change of the form after the dialog opened does not change what is confirmed.
    fireEvent.change(card().getByLabelText("Stop when loss reaches ($)"), { target: { value: "20" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Confirm Buy" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(sessions.placeBatch).toHaveBeenCalledTimes(1);
    expect(sessions.placeBatch.mock.calls[0]?.[0]).toMatchObject({ side: "Buy", sessionLossLimit: 15, totalAtRisk: 15 });
  });

  it("learns a stake bound from a refusal and validates the re-sized order once more by itself", async () => {
    previewProposal.mockRejectedValueOnce(new Error("Maximum stake allowed is lower than 4.00."));
    renderScreen();
    await fillOrder();
    fireEvent.click(card().getByRole("button", { name: "Buy ×5" }));
    await waitFor(() => expect(sessions.placeBatch).toHaveBeenCalledTimes(1));
    const second = previewProposal.mock.calls[1]?.[0] as SessionOrder;
    expect(second.stake).toBeLessThanOrEqual(4);
    expect(second.multiplier).toBeGreaterThan(100);
    expect(sessions.placeBatch.mock.calls[0]?.[0]).toEqual(second);
  });

  it("sizes the next order with the stake bounds the broker stated with its price, before any refusal", async () => {
    previewProposal.mockResolvedValue({ spot: PRICE, stakeBounds: { min: 1, max: 4 } });
    renderScreen();
    await fillOrder();
    fireEvent.click(card().getByRole("button", { name: "Buy ×5" }));
    await waitFor(() => expect(sessions.placeBatch).toHaveBeenCalledTimes(1));
    expect((previewProposal.mock.calls[0]?.[0] as SessionOrder).stake).toBe(5);

    fireEvent.click(card().getByRole("button", { name: "Buy ×5" }));
    await waitFor(() => expect(previewProposal).toHaveBeenCalledTimes(2));
    const next = previewProposal.mock.calls[1]?.[0] as SessionOrder;
    expect(next.stake).toBeLessThanOrEqual(4);
    expect(next.multiplier).toBeGreaterThan(100);
  });

  it.each([
    ["offers the market", false, true, true],
    ["does not answer", false, false, false],
    ["offers it to a live user, not to a simulated one", true, true, false],
  ])("tells the sessions the market is offered only when the broker %s", async (_name, simulated, answers, told) => {
    const offered = vi.fn();
    sessions.offered = offered;
    const send = answers
      ? async () => ({
          msg_type: "contracts_for",
          contracts_for: { available: [{ contract_type: "MULTUP", multiplier_range: [100, 200] }] },
        })
      : () => Promise.reject(new Error("offline"));
    renderScreen({ simulated, multipliers: { send } });
    await fillOrder();
    await act(async () => {});
    expect(offered.mock.calls).toEqual(told ? [[["BOOM500"]]] : []);
  });

  it("says why a refused order was not placed", async () => {
    previewProposal.mockRejectedValue(new Error("Trading is closed."));
    renderScreen();
    await fillOrder();
    fireEvent.click(card().getByRole("button", { name: "Buy ×5" }));
    expect(await screen.findByText("Could not validate trade: Trading is closed.")).toHaveAttribute("data-kind", "bad");
    expect(previewProposal).toHaveBeenCalledTimes(1);
    expect(sessions.placeBatch).not.toHaveBeenCalled();
  });

  it("disables placing offline and keeps the last known price greyed", async () => {
    const view = renderScreen();
    await fillOrder();
    view.rerender(
      <ShellHarness>
        <TradeEnvironmentContext.Provider value={environment({ connectionState: "offline", browserOnline: false })}>
          <TradeScreen />
        </TradeEnvironmentContext.Provider>
      </ShellHarness>,
    );
    for (const name of ["Buy ×5", "Sell ×5"]) {
      const button = card().getByRole("button", { name });
      expect(button).toBeDisabled();
      expect(button).toHaveAttribute("title", "Unavailable offline");
    }
    expect(screen.getByTestId("preview-price")).toHaveClass("trade-price-stale");
    expect(screen.getByText(/^last known price - \d\d:\d\d:\d\d$/)).toBeInTheDocument();
    expect(screen.getByText(/^No internet connection\./)).toBeInTheDocument();
  });

  it("leaves the controller's mid-batch question to the layer above the screens, so an Escape here cannot answer it", () => {
    renderScreen();
    sessions.show({ confirmation: { text: "2 trade(s) were already placed on Boom 500 before this failure. Close them now?" } });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(sessions.answerConfirmation).not.toHaveBeenCalled();
  });

  it("draws the selected market's live trades, lists them with close buttons and marks every active market", async () => {
    renderScreen();
    await reportPrice();
    const trade = (id: string, symbolCode: string, pl: number, live = true): ManualTrade => ({
      id,
      symbolCode,
      symbolLabel: symbolCode === "BOOM500" ? "Boom 500" : "Crash 500",
      side: "Buy",
      stake: 5,
      pl,
      live,
      entryPrice: 5000.5,
      tpPrice: null,
      slPrice: 4990,
      openTime: 1,
      sessionId: symbolCode,
    });
    sessions.show({
      trades: [
        trade("1", "BOOM500", 1),
        trade("2", "BOOM500", -0.5),
        trade("3", "CRASH500", -2),
        trade("4", "BOOM500", 0, false),
      ],
      sessions: { BOOM500: { sessionId: "BOOM500", phase: "running", target: 10, limit: 15 } },
      anyLive: true,
    });
    expect(screen.getByTestId("trading-chart")).toHaveAttribute("data-levels", "lvl-Entry:5000.5 lvl-Stop Loss:4990");
    expect(screen.getByRole("tab", { name: "Active Boom 500" }).querySelector(".trade-active-profit")).not.toBeNull();
    expect(screen.getByRole("tab", { name: "Active Crash 500" }).querySelector(".trade-active-loss")).not.toBeNull();
    expect(screen.getByRole("tab", { name: "Boom 1000" })).toBeInTheDocument();
    expect(within(screen.getByTestId("session-progress")).getByText("$0.50")).toBeInTheDocument();

    const list = within(screen.getByTestId("trade-list"));
    fireEvent.click(list.getByRole("button", { name: "Close #2" }));
    expect(sessions.closeTrade).toHaveBeenCalledWith(expect.objectContaining({ id: "2" }));
    expect(list.queryByRole("button", { name: "Close #4" })).toBeNull();
    fireEvent.click(list.getByRole("button", { name: "Close all" }));
    expect(sessions.closeAllPositions).toHaveBeenCalledTimes(1);
    // Crash 500's trade is not in Boom 500's list; selecting that market shows it.
    expect(list.queryByText("#3")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Active Crash 500" }));
    expect(within(screen.getByTestId("trade-list")).getByText("#3")).toBeInTheDocument();
  });

  it("restores each market's form and keeps the breakdown open across restarts", async () => {
    const first = renderScreen();
    await reportPrice();
    fireEvent.change(card().getByLabelText("Number of trades"), { target: { value: "3" } });
    fireEvent.click(card().getByRole("button", { name: "How was this calculated?" }));
    expect(
      within(screen.getByTestId("sizing-breakdown")).getByText(/^0\.10 lots × 5,000\.00 = 500\.00 notional$/),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Crash 500" }));
    expect(card().getByLabelText("Number of trades")).toHaveValue("5");
    fireEvent.click(screen.getByRole("tab", { name: "Boom 500" }));
    expect(card().getByLabelText("Number of trades")).toHaveValue("3");
    first.unmount();

    renderScreen();
    expect(card().getByLabelText("Number of trades")).toHaveValue("3");
    expect(screen.getByTestId("sizing-breakdown")).toHaveTextContent("Loading market data…");
  });

  it("selects the market another screen hands over, once", async () => {
    function HandOver() {
      const { setPendingSymbol, pendingSymbol } = useShellState();
      return (
        <button type="button" data-pending={pendingSymbol ?? ""} onClick={() => setPendingSymbol("CRASH1000")}>
          hand over
        </button>
      );
    }
    renderScreen({}, <HandOver />);
    fireEvent.click(screen.getByRole("button", { name: "hand over" }));
    await waitFor(() => expect(screen.getByRole("tab", { name: "Crash 1000" })).toHaveAttribute("aria-selected", "true"));
    expect(screen.getByRole("button", { name: "hand over" })).toHaveAttribute("data-pending", "");
    expect(chart.props?.symbol).toBe("CRASH1000");
  });

  it("offers the stake, multiplier and per-trade fields in advanced mode and places what they set", async () => {
    localStorage.setItem("varnel_advanced_mode", "1");
    renderScreen();
    await fillOrder();
    expect(card().getByLabelText("Stake per trade (USD)")).toHaveValue("5.00");
    fireEvent.change(card().getByLabelText("Stake per trade (USD)"), { target: { value: "4" } });
    // 4 × 100 ÷ 5000 = 0.08 lots: the lots follow the stake typed.
    expect(card().getByLabelText("Lots per trade")).toHaveValue("0.08");
    fireEvent.change(card().getByLabelText("Take profit each"), { target: { value: "2" } });
    expect(card().getByText("≈ 25.0 pts")).toBeInTheDocument();

    fireEvent.click(card().getByLabelText("No target (let winners run indefinitely)"));
    expect(card().getByLabelText("Stop when profit reaches ($)")).toBeDisabled();
    expect(card().getByText(/^Placing 5 trades risking .* profit \(no target set\) or -\$15\.00 loss\.$/)).toBeInTheDocument();

    fireEvent.click(card().getByRole("button", { name: "Buy ×5" }));
    await waitFor(() => expect(sessions.placeBatch).toHaveBeenCalledTimes(1));
    expect(sessions.placeBatch.mock.calls[0]?.[0]).toMatchObject({
      stake: 4,
      tp: 2,
      sl: 3,
      sessionTarget: 0,
      sessionLossLimit: 15,
    });
  });

  it("shows the positions screen under the positions entry, keeping its state, and View Chart comes back here", async () => {
    function Nav() {
      const { nav, setNav } = useShellState();
      return (
        <button type="button" data-nav={nav} onClick={() => setNav(nav === "positions" ? "dashboard" : "positions")}>
          switch
        </button>
      );
    }
    const live = (id: string, symbolCode: string, symbolLabel: string): ManualTrade => ({
      id,
      symbolCode,
      symbolLabel,
      side: "Buy",
      stake: 10,
      pl: 1,
      live: true,
      entryPrice: 5000,
      tpPrice: null,
      slPrice: null,
      openTime: 1,
      sessionId: id,
    });
    const { container } = renderScreen({ balance: 80 }, <Nav />);
    sessions.show({ trades: [live("1", "BOOM500", "Boom 500"), live("2", "CRASH1000", "Crash 1000")], anyLive: true });
    const switchNav = () => fireEvent.click(screen.getByRole("button", { name: "switch" }));
    switchNav();
    // The trade layout stays mounted, hidden, so its chart and price keep running.
    expect(container.querySelector("section.trade-screen")).toHaveAttribute("hidden");
    const positions = within(screen.getByRole("region", { name: "Positions" }));
    expect(positions.getByTestId("figure-balance")).toHaveTextContent("102.00");
    fireEvent.click(positions.getByRole("tab", { name: "History" }));
    switchNav();
    switchNav();
    // The tab chosen survives leaving the screen.
    const tabs = within(screen.getByRole("tablist", { name: "Positions and history" }));
    expect(tabs.getByRole("tab", { name: "History" })).toHaveAttribute("aria-selected", "true");
    fireEvent.click(tabs.getByRole("tab", { name: "Positions" }));
    fireEvent.click(screen.getByText(/^Crash 1000, buy/));
    fireEvent.click(screen.getByRole("button", { name: "View Chart" }));
    expect(screen.getByRole("button", { name: "switch" })).toHaveAttribute("data-nav", "trade");
    expect(screen.queryByRole("region", { name: "Positions" })).toBeNull();
    await waitFor(() => expect(screen.getByRole("tab", { name: "Active Crash 1000" })).toHaveAttribute("aria-selected", "true"));
  });
});

describe("the active bot on the trade screen", () => {
  const botTrade = (id: string, live: boolean): BotTrade => ({
    id,
    side: "Buy",
    stake: 1,
    pl: 0,
    live,
    symbolCode: "BOOM500",
    openTime: 0,
    entryPrice: null,
  });

  function NavShown() {
    const { nav } = useShellState();
    return <output data-testid="nav">{nav}</output>;
  }

  it.each([
    ["no bot", null, null],
    ["a stopped bot", botSnapshot({ state: "stopped", trades: [botTrade("1", false)] }), null],
    [
      "a running Rebound Planner",
      botSnapshot({ pl: 1.25 }),
      { state: "running", tone: "good", line: "Attached to Boom 500 · P/L $1.25", buttons: ["Details", "Stop"] },
    ],
    [
      "a Drift Follower cooling down at a loss",
      botSnapshot({ strategyType: "drift_follower", name: "Drift Follower", state: "cooldown", pl: -0.5 }),
      { state: "cooldown", tone: "amber", line: "Attached to Boom 500 · P/L -$0.50", buttons: ["Details", "Stop"] },
    ],
    [
      "an idle bot after a refused start",
      botSnapshot({ state: "idle" }),
      { state: "idle", tone: "bad", line: "Attached to Boom 500 · P/L $0.00", buttons: ["Details", "Stop"] },
    ],
    [
      "a paused bot still reconciling",
      botSnapshot({ state: "paused", reconciled: false }),
      { state: "paused", tone: "amber", line: "Connection lost - reconciling trades…", buttons: ["Details", "Stop"] },
    ],
    [
      "a paused bot ready to resume",
      botSnapshot({ state: "paused", reconciled: true }),
      {
        state: "paused",
        tone: "amber",
        line: "Reconnected - trades reconciled, ready to resume",
        buttons: ["Details", "Resume", "Stop"],
      },
    ],
    [
      "a watching Loss Shield",
      botSnapshot({ strategyType: "loss_shield", name: "Loss Shield" }),
      { state: "running", tone: "good", line: "Watching your manual sessions today.", buttons: ["Details", "Stop"] },
    ],
    [
      "a blocking Loss Shield",
      botSnapshot({ strategyType: "loss_shield", blocked: true, blockedReason: "Max sessions reached (6/6)" }),
      { state: "running", tone: "good", line: "Max sessions reached (6/6)", buttons: ["Details", "Stop"] },
    ],
    [
      "a Setup Hunter",
      botSnapshot({ strategyType: "setup_hunter_auto", params: { symbols: ["BOOM500", "BOOM1000", "CRASH500"] }, pl: 2 }),
      { state: "running", tone: "good", line: "Watching 3 symbol(s) · P/L $2.00", buttons: ["Details", "Stop"] },
    ],
    [
      "a stopped bot still closing its trades",
      botSnapshot({ state: "stopped", trades: [botTrade("1", true), botTrade("2", false)] }),
      { state: "stopped", tone: "bad", line: "Stopping - closing 1 trade(s)… · P/L $0.00", buttons: ["Details"] },
    ],
  ] as const)("%s", (_name, bot, expected) => {
    renderScreen({}, null, fakeBots(bot));
    const card = screen.queryByTestId("active-bot");
    if (expected === null) {
      expect(card).toBeNull();
      return;
    }
    const inCard = within(card as HTMLElement);
    expect(inCard.getByTestId("active-bot-state")).toHaveTextContent(expected.state);
    expect(inCard.getByTestId("active-bot-state")).toHaveClass(`bots-state-${expected.tone}`);
    expect(inCard.getByTestId("active-bot-line")).toHaveTextContent(expected.line);
    expect(inCard.getAllByRole("button").map((b) => b.textContent)).toEqual(expected.buttons);
  });

  it("stops from the card with its own reason, resumes a reconciled bot, and opens the Bots screen", () => {
    const bots = fakeBots(botSnapshot({ state: "paused", reconciled: true }));
    renderScreen({}, <NavShown />, bots);
    const inCard = within(screen.getByTestId("active-bot"));
    fireEvent.click(inCard.getByRole("button", { name: "Resume" }));
    expect(bots.resumeBot).toHaveBeenCalledTimes(1);
    fireEvent.click(inCard.getByRole("button", { name: "Stop" }));
    expect(bots.stopBot).toHaveBeenCalledWith("Stopped from Trade screen");
    fireEvent.click(inCard.getByRole("button", { name: "Details" }));
    expect(screen.getByTestId("nav")).toHaveTextContent("bots");
  });

  it.each([
    [
      "blocked with a reason",
      { blocked: true, blockedReason: "Daily loss limit reached (-25.00 / -20)" },
      "Daily loss limit reached (-25.00 / -20)",
    ],
    ["blocked without a reason", { blocked: true, blockedReason: null }, "Loss Shield has blocked new trades."],
    ["not blocked", { blocked: false }, null],
    ["blocked but stopped", { blocked: true, blockedReason: "Max sessions reached (6/6)", state: "stopped" as const }, null],
  ])("a Loss Shield %s", async (_name, patch, problem) => {
    renderScreen({}, null, fakeBots(botSnapshot({ strategyType: "loss_shield", ...patch })));
    await reportPrice();
    fireEvent.change(card().getByLabelText("Stop when profit reaches ($)"), { target: { value: "10" } });
    fireEvent.change(card().getByLabelText("Stop when loss reaches ($)"), { target: { value: "15" } });
    if (problem === null) {
      await waitFor(() => expect(card().getByRole("button", { name: "Buy ×5" })).toBeEnabled());
      return;
    }
    expect(card().getByText(problem)).toHaveClass("trade-problem");
    expect(card().getByRole("button", { name: "Buy ×5" })).toBeDisabled();
    expect(card().getByRole("button", { name: "Sell ×5" })).toBeDisabled();
  });
});

describe("a bot's open trades on the positions screen", () => {
  const open: BotTrade = {
    id: "7",
    side: "Sell",
    stake: 2,
    pl: 0.5,
    live: true,
    symbolCode: "CRASH500",
    openTime: 0,
    entryPrice: 7000,
  };
  const closed: BotTrade = { ...open, id: "6", live: false };
  it.each([
    ["the account the bot trades on", { simulated: false, loginId: "VRTC1" }, ["7"]],
    ["another login", { simulated: false, loginId: "CR1" }, []],
    ["the simulated market for a broker bot", { simulated: true, loginId: "VRTC1" }, []],
  ])("are shown on %s", (_, env, ids) => {
    const bot = botSnapshot({ name: "Drift Follower", simulated: false, loginId: "VRTC1", trades: [closed, open] });
    expect(botPositionsOn(bot, env).map((t) => t.id)).toEqual(ids);
  });
});
