import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useReducer } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SaveOutcome } from "../platform/saveFile";
import type { ManualTrade } from "../trading/manualSessionTypes";
import type { SessionRecord, TradeRecord } from "../trading/types";
import type { EquityPoint } from "./historyStats";
import { INITIAL_POSITIONS_STATE, reducePositions, type PositionsState } from "./positionsState";
import { PositionsScreen, type PositionsScreenProps } from "./PositionsScreen";

// The chart kit needs a canvas; the stand-in shows what it was given (the real chart is checked
// in the browser test).
vi.mock("./EquityChart", () => ({
  EquityChart: ({ points }: { points: readonly EquityPoint[] }) => (
    <div data-testid="equity-chart" data-values={points.map((p) => p.value).join(" ")} />
  ),
}));

const at = (day: number, hours: number, minutes = 0) => new Date(2026, 11, day, hours, minutes).getTime();
const NOW = at(16, 10, 0);

function trade(id: string, pl: number, extra: Partial<ManualTrade> = {}): ManualTrade {
  return {
    id,
    symbolCode: "BOOM500",
    symbolLabel: "Boom 500",
    side: "Buy",
    stake: 10,
    pl,
    live: true,
    entryPrice: 5000.12345,
    tpPrice: null,
    slPrice: null,
    openTime: NOW - 60_000,
    sessionId: "s1",
    ...extra,
  };
}

function record(id: string, pl: number, closeTime: number, extra: Partial<TradeRecord> = {}): TradeRecord {
  return {
    id,
    symbol: "Boom 500",
    symbolCode: "BOOM500",
    side: "Buy",
    stake: 10,
    entryPrice: 5000,
    exitPrice: 5001.5,
    pl,
    openTime: closeTime - 30_000,
    closeTime,
    ...extra,
  };
}

const session = (time: number, result: number, extra: Partial<SessionRecord> = {}): SessionRecord => ({
  time,
  symbol: "Boom 500",
  trades: 2,
  result,
  ...extra,
});

type Props = Omit<PositionsScreenProps, "state" | "dispatch">;
let props: Props;
let save: ReturnType<typeof vi.fn<(name: string, text: string, mime: string) => Promise<SaveOutcome>>>;

function Harness({ initial, ...rest }: Props & { initial?: Partial<PositionsState> }) {
  const [state, dispatch] = useReducer(reducePositions, { ...INITIAL_POSITIONS_STATE, ...initial });
  return <PositionsScreen {...rest} state={state} dispatch={dispatch} />;
}

function show(overrides: Partial<Props> = {}, initial?: Partial<PositionsState>) {
  const all = { ...props, ...overrides };
  const view = render(<Harness {...all} initial={initial} />);
  return { ...view, update: (more: Partial<Props>) => view.rerender(<Harness {...all} {...more} initial={initial} />) };
}

const figureText = (id: string) => screen.getByTestId(id).querySelector(".pos-figure-value")?.textContent;

beforeEach(() => {
  save = vi.fn(async () => ({ saved: true, path: null }) as SaveOutcome);
  props = {
    trades: [],
    balance: 100,
    currency: "USD",
    connectionState: "online",
    selectedMarket: "BOOM500",
    currentPrice: 5001.5,
    tradeHistory: [],
    sessions: [],
    closeAllPositions: vi.fn(async () => {}),
    closeTrade: vi.fn(async () => {}),
    viewChart: vi.fn(),
    now: () => NOW,
    save,
  };
});

describe("positions tab", () => {
  it("shows only the plain balance without live trades", () => {
    show({ trades: [trade("1", 4, { live: false })] });
    expect(figureText("figure-balance")).toBe("100.00");
    expect(screen.queryByTestId("figure-margin")).toBeNull();
    expect(screen.queryByTestId("running-band")).toBeNull();
    expect(screen.getByText("No open positions")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Positions menu" }));
    expect(screen.getByRole("menuitem", { name: "Close all positions" })).toBeDisabled();
  });

  it("counts a bot's open trades in the figures and lists them apart, without closing controls", () => {
    const bot = {
      id: "9",
      botName: "Drift Follower",
      symbolCode: "CRASH500",
      side: "Sell",
      stake: 2,
      pl: -0.25,
      entryPrice: 7000,
    };
    show({ trades: [trade("1", 1.5)], botTrades: [bot] });
    expect(["figure-balance", "figure-margin"].map((id) => figureText(id))).toEqual(["113.25", "12.00"]);
    expect(screen.getByTestId("running-band")).toHaveTextContent("Running P/L+1.25Positions2");
    expect(screen.getAllByTestId("position-row")).toHaveLength(1);
    const [row] = screen.getAllByTestId("bot-position-row");
    expect(row).toHaveTextContent("Crash 500, sell $2.00Drift Follower · 7,000.0000-0.25");
    expect(within(row as HTMLElement).queryByRole("button")).toBeNull();
  });

  it("shows a bot's open trade alone, with the empty note gone", () => {
    show({
      trades: [],
      botTrades: [{ id: "9", botName: "Rebound Planner", symbolCode: "BOOM500", side: "Buy", stake: 1, pl: 0, entryPrice: null }],
    });
    expect(screen.queryByText("No open positions")).toBeNull();
    expect(screen.queryByRole("list", { name: "Open positions" })).toBeNull();
    expect(screen.getAllByTestId("bot-position-row")).toHaveLength(1);
  });

  it("adds the open stakes back once for the equity, and lists each live trade", () => {
    show({
      trades: [
        trade("1", 1.5),
        trade("2", -0.5, { symbolCode: "CRASH500", symbolLabel: "Crash 500", side: "Sell", entryPrice: null }),
      ],
    });
    expect(["figure-balance", "figure-margin", "figure-free-margin", "figure-margin-level"].map((id) => figureText(id))).toEqual([
      "121.00",
      "20.00",
      "101.00",
      "605.00",
    ]);
    expect(screen.getByTestId("figure-balance").querySelector(".pos-good")).not.toBeNull();
    const band = screen.getByTestId("running-band");
    expect(band).toHaveClass("pos-band-good");
    expect(band).toHaveTextContent("Running P/L+1.00Positions2");
    const rows = screen.getAllByTestId("position-row");
    expect(rows.map((r) => r.textContent)).toEqual([
      // The current price only for the trade screen's market.
      "Boom 500, buy $10.005,000.1235 → 5,001.5000+1.50",
      "Crash 500, sell $10.00—-0.50",
    ]);
  });

  it("drops a trade the broker closed from the list with its next update", () => {
    const { update } = show({ trades: [trade("1", 2), trade("2", 1)] });
    expect(screen.getAllByTestId("position-row")).toHaveLength(2);
    update({ trades: [trade("1", 2), trade("2", 1, { live: false })] });
    expect(screen.getAllByTestId("position-row")).toHaveLength(1);
    expect(screen.getByTestId("running-band")).toHaveTextContent("Positions1");
  });

  it("selects a row, closes the trade from it and deselects; a second click deselects too", async () => {
    show({ trades: [trade("1", 1.5)] });
    const row = screen.getByTestId("position-row");
    fireEvent.click(row);
    expect(screen.getByTestId("selected-position").querySelector("p")?.textContent).toBe("Buy  ·  stake $10.00  ·  P/L +1.50");
    fireEvent.click(row);
    expect(screen.queryByTestId("selected-position")).toBeNull();

    fireEvent.click(row);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Close Trade" })));
    expect(props.closeTrade).toHaveBeenCalledWith(expect.objectContaining({ id: "1" }));
    expect(screen.queryByTestId("selected-position")).toBeNull();

    fireEvent.click(row);
    fireEvent.click(screen.getByRole("button", { name: "View Chart" }));
    expect(props.viewChart).toHaveBeenCalledWith("BOOM500");
    expect(screen.queryByTestId("selected-position")).toBeNull();
  });

  it("offers no closing while offline", () => {
    show({ trades: [trade("1", 1)], connectionState: "offline" });
    fireEvent.click(screen.getByTestId("position-row"));
    const close = screen.getByRole("button", { name: "Close Trade" });
    expect(close).toBeDisabled();
    expect(close).toHaveAttribute("title", "Unavailable offline");
    fireEvent.click(screen.getByRole("button", { name: "Positions menu" }));
    expect(screen.getByRole("menuitem", { name: "Close all positions" })).toHaveAttribute("title", "Unavailable offline");
  });

  it("closes all positions from the menu, and the menu closes on a click outside it", () => {
    show({ trades: [trade("1", 1)] });
    const menuButton = screen.getByRole("button", { name: "Positions menu" });
    fireEvent.click(menuButton);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(menuButton);
    fireEvent.click(screen.getByRole("menuitem", { name: "Close all positions" }));
    expect(props.closeAllPositions).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("history tab", () => {
  const sessions = [session(at(16, 9), 3), session(at(15, 23, 50), -1.25, { trades: 1 }), session(at(5, 9), 10)];
  const history = [record("b", -2, at(16, 9, 30)), record("a", 5, at(16, 8))];

  function openHistory(overrides: Partial<Props> = {}, initial: Partial<PositionsState> = {}) {
    return show({ sessions, tradeHistory: history, ...overrides }, { tab: "history", ...initial });
  }
  const rows = () => screen.queryAllByTestId("history-row").map((r) => r.textContent);

  it.each([
    { period: "Today", shown: ["Boom 5002 trades12-16 09:00+3.00"] },
    { period: "Week", shown: ["Boom 5002 trades12-16 09:00+3.00", "Boom 5001 trade12-15 23:50-1.25"] },
    {
      period: "All",
      shown: ["Boom 5002 trades12-16 09:00+3.00", "Boom 5001 trade12-15 23:50-1.25", "Boom 5002 trades12-05 09:00+10.00"],
    },
  ])("lists the sessions of $period (from local midnight for Today)", ({ period, shown }) => {
    openHistory();
    fireEvent.click(screen.getByRole("button", { name: period }));
    expect(screen.getByRole("button", { name: period })).toHaveAttribute("aria-pressed", "true");
    expect(rows()).toEqual(shown);
  });

  it("sums the week's results and lists its orders", () => {
    openHistory();
    const summary = () => within(screen.getByTestId("history-summary"));
    expect(summary().getByTestId("summary-profit")).toHaveTextContent("3.00");
    expect(summary().getByTestId("summary-loss")).toHaveTextContent("-1.25");
    expect(summary().getByTestId("summary-net")).toHaveTextContent("1.75");
    expect(summary().getByTestId("summary-balance")).toHaveTextContent("100.00");
    fireEvent.click(screen.getByRole("tab", { name: "Orders" }));
    expect(summary().getByTestId("summary-filled")).toHaveTextContent("3");
    expect(summary().getByTestId("summary-canceled")).toHaveTextContent("0");
    expect(summary().getByTestId("summary-total")).toHaveTextContent("3");
    expect(rows()).toEqual(["Boom 5002 / 2 at market12-16 09:00FILLED", "Boom 5001 / 1 at market12-15 23:50FILLED"]);
  });

  it("lists deals newest first with the profit on out deals", () => {
    openHistory({}, { subTab: "Deals" });
    expect(rows()).toEqual([
      "Boom 500, sell, out$10.00 at 5,001.500012-16 09:30-2.00",
      "Boom 500, buy, in$10.00 at 5,000.000012-16 09:29",
      "Boom 500, sell, out$10.00 at 5,001.500012-16 08:00+5.00",
      "Boom 500, buy, in$10.00 at 5,000.000012-16 07:59",
    ]);
    expect(screen.getByTestId("equity-chart")).toHaveAttribute("data-values", "5 3");
  });

  it.each([
    { name: "an empty trade history", history: [], text: "Deal history accumulates as new trades close" },
    { name: "no deal in the period", history: [record("old", 1, at(1, 9))], text: "No deals in this period" },
  ])("says why no deal is listed: $name", ({ history: list, text }) => {
    openHistory({ tradeHistory: list }, { subTab: "Deals", period: "today" });
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Export CSV" })).toBeDisabled();
  });

  it.each([
    {
      name: "sessions",
      subTab: "Positions" as const,
      file: "varnel-sessions-week-2026-12-16.csv",
      header: "Time (UTC),Market,Trades,Result,Currency",
      lines: 4,
    },
    {
      name: "orders",
      subTab: "Orders" as const,
      file: "varnel-orders-week-2026-12-16.csv",
      header: "Time (UTC),Market,Filled,Total,Type,Status",
      lines: 4,
    },
    {
      name: "deals",
      subTab: "Deals" as const,
      file: "varnel-deals-week-2026-12-16.csv",
      header: "Time (UTC),Contract,Market,Side,Direction,Stake,Price,Profit,Currency",
      lines: 6,
    },
  ])("exports the listed $name of the period", async ({ subTab, file, header, lines }) => {
    openHistory({}, { subTab });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Export CSV" })));
    expect(save).toHaveBeenCalledTimes(1);
    const [name, text, mime] = save.mock.calls[0] ?? [];
    expect([name, mime]).toEqual([file, "text/csv"]);
    const fileLines = (text ?? "").replace(/^\uFEFF/, "").split("\r\n");
    expect(fileLines[0]).toBe(header);
    // The header, the rows and the empty rest after the last line end.
    expect(fileLines).toHaveLength(lines);
    expect(fileLines.at(-1)).toBe("");
    expect(screen.getByRole("status")).toHaveTextContent(`Exported ${lines - 2} rows to ${file}`);
  });

  it("says nothing when the save is cancelled, and says when it failed", async () => {
    openHistory();
    save.mockResolvedValueOnce({ saved: false });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Export CSV" })));
    expect(screen.queryByRole("status")).toBeNull();
    save.mockRejectedValueOnce(new Error("disk full"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Export CSV" })));
    expect(screen.getByRole("status")).toHaveTextContent("Export failed: disk full");
    // The host's failures are bare texts.
    save.mockRejectedValueOnce("access denied");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Export CSV" })));
    expect(screen.getByRole("status")).toHaveTextContent("Export failed: access denied");
  });
});
