// The positions screen: the live manual trades with account figures and close controls, and the
// history of sessions, orders and deals by period, with the period's equity curve and figures and
// an export of the listed rows to CSV. It is drawn by the trade screen in place of its own layout
// and works on the same trade list and close operations; its state is held there too.
import { useEffect, useMemo, useRef, useState, type Dispatch } from "react";
import { saveTextFile, type SaveOutcome } from "../platform/saveFile";
import { findMarket } from "../broker/constants";
import type { ConnectionState, ManualTrade } from "../trading/manualSessionTypes";
import type { SessionRecord, TradeRecord } from "../trading/types";
import { accountFigures } from "./accountFigures";
import { dealsCsv, exportFileName, ordersCsv, sessionsCsv, type ExportKind } from "./csvExport";
import { dealsOf, type Deal } from "./deals";
import { EquityChart } from "./EquityChart";
import { PERIODS, sessionsInPeriod, tradesInPeriod } from "./historyPeriod";
import { historyStats, formatProfitFactor, formatWinRate } from "./historyStats";
import type { HistorySubTab, PositionsAction, PositionsState } from "./positionsState";
import { figure, priceText, shortTime, signedProfit, toneOfProfit } from "./positionsFormat";
import "./positions.css";

const OFFLINE_TIP = "Unavailable offline";

export interface BotPosition {
  id: string;
  botName: string;
  symbolCode: string;
  side: string;
  stake: number;
  pl: number;
  entryPrice: number | null;
}

export interface PositionsScreenProps {
  trades: readonly ManualTrade[];
  balance: number;
  currency: string;
  connectionState: ConnectionState;
  /** The trade screen's market and its latest price. */
  selectedMarket: string;
  currentPrice: number | null;
  tradeHistory: readonly TradeRecord[];
  sessions: readonly SessionRecord[];
  /** The open trades of a bot on this account: counted in the figures and listed, closed from the Bots screen. */
  botTrades?: readonly BotPosition[];
  closeAllPositions(): Promise<void>;
  closeTrade(trade: Pick<ManualTrade, "id">): Promise<void>;
  /** Shows the market on the trade screen. */
  viewChart(symbolCode: string): void;
  state: PositionsState;
  dispatch: Dispatch<PositionsAction>;
  now?: () => number;
  save?: (name: string, text: string, mimeType: string) => Promise<SaveOutcome>;
}

function Figure({ label, value, tone, testId }: { label: string; value: string; tone?: "good" | "bad"; testId: string }) {
  return (
    <div className="pos-figure" data-testid={testId}>
      <span className="pos-figure-label">{label}</span>
      <span className="pos-figure-leader" aria-hidden="true" />
      <span className={`pos-figure-value num${tone ? ` pos-${tone}` : ""}`}>{value}</span>
    </div>
  );
}

function Pill({ children, tone }: { children: string; tone: "good" | "bad" }) {
  return <span className={`pos-pill pos-pill-${tone} num`}>{children}</span>;
}

function PositionsMenu({ props, live }: { props: PositionsScreenProps; live: number }) {
  const { state, dispatch, connectionState } = props;
  const box = useRef<HTMLDivElement>(null);
  const offline = connectionState === "offline";
  useEffect(() => {
    if (!state.menuOpen) return undefined;
    const onDown = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) dispatch({ type: "menu", open: false });
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [state.menuOpen, dispatch]);
  return (
    <div className="pos-menu-box" ref={box}>
      <button
        type="button"
        className="btn btn-sm pos-menu-button"
        aria-label="Positions menu"
        aria-expanded={state.menuOpen}
        onClick={() => dispatch({ type: "menu", open: !state.menuOpen })}
      >
        <i className="ti ti-dots" aria-hidden="true" />
      </button>
      {state.menuOpen && (
        <div className="pos-menu" role="menu">
          <button
            type="button"
            role="menuitem"
            disabled={live === 0 || offline}
            title={offline ? OFFLINE_TIP : undefined}
            onClick={() => {
              dispatch({ type: "menu", open: false });
              void props.closeAllPositions();
            }}
          >
            Close all positions
          </button>
        </div>
      )}
    </div>
  );
}

function PositionsTabView({ props }: { props: PositionsScreenProps }) {
  const { trades, balance, state, dispatch, connectionState } = props;
  const offline = connectionState === "offline";
  const botTrades = props.botTrades ?? [];
  // A bot's open stakes and running profit are the account's too: leaving them out would understate
  // the equity while a bot trades.
  const figures = accountFigures([...trades, ...botTrades.map((t) => ({ ...t, live: true }))], balance);
  const live = trades.filter((t) => t.live);
  const openCount = live.length + botTrades.length;
  const selected = live.find((t) => t.id === state.selectedTradeId) ?? null;
  const plTone = figures.runningPl > 0 ? "good" : figures.runningPl < 0 ? "bad" : undefined;
  return (
    <div className="pos-tab-body">
      <div className="card pos-figures">
        <Figure label="Balance" value={figure(figures.equity)} tone={plTone} testId="figure-balance" />
        {figures.margin > 0 && (
          <>
            <Figure label="Margin" value={figure(figures.margin)} testId="figure-margin" />
            <Figure label="Free margin" value={figure(figures.freeMargin)} testId="figure-free-margin" />
            <Figure label="Margin level (%)" value={figure(figures.marginLevel)} testId="figure-margin-level" />
          </>
        )}
      </div>
      {openCount > 0 && (
        <div className={`pos-band pos-band-${toneOfProfit(figures.runningPl)}`} data-testid="running-band">
          <div>
            <span className="pos-band-label">Running P/L</span>
            <span className="pos-band-value num">{signedProfit(figures.runningPl)}</span>
          </div>
          <div className="pos-band-right">
            <span className="pos-band-label">Positions</span>
            <span className="pos-band-count num">{openCount}</span>
          </div>
        </div>
      )}
      <div className="card pos-list">
        <div className="pos-list-head">
          <h2 className="card-title">Positions</h2>
          <PositionsMenu props={props} live={live.length} />
        </div>
        {openCount === 0 && <p className="pos-empty">No open positions</p>}
        {live.length > 0 && (
          <ul className="pos-rows" aria-label="Open positions">
            {live.map((t) => (
              <li key={t.id}>
                <button
                  type="button"
                  className={`pos-row${t.id === state.selectedTradeId ? " pos-row-selected" : ""}`}
                  aria-pressed={t.id === state.selectedTradeId}
                  data-testid="position-row"
                  onClick={() => dispatch({ type: "toggleTrade", id: t.id })}
                >
                  <span className="pos-row-main">
                    <span className="pos-row-title">
                      {t.symbolLabel}, {t.side.toLowerCase()} ${t.stake.toFixed(2)}
                    </span>
                    <span className="pos-row-sub num">
                      {priceText(t.entryPrice)}
                      {t.symbolCode === props.selectedMarket && ` → ${priceText(props.currentPrice)}`}
                    </span>
                  </span>
                  <Pill tone={toneOfProfit(t.pl)}>{signedProfit(t.pl)}</Pill>
                </button>
              </li>
            ))}
          </ul>
        )}
        {botTrades.length > 0 && (
          <ul className="pos-rows" aria-label="Bot positions">
            {botTrades.map((t) => (
              <li key={t.id} className="pos-row" data-testid="bot-position-row">
                <span className="pos-row-main">
                  <span className="pos-row-title">
                    {findMarket(t.symbolCode)?.label ?? t.symbolCode}, {t.side.toLowerCase()} ${t.stake.toFixed(2)}
                  </span>
                  <span className="pos-row-sub num">
                    {t.botName} · {priceText(t.entryPrice)}
                    {t.symbolCode === props.selectedMarket && ` → ${priceText(props.currentPrice)}`}
                  </span>
                </span>
                <Pill tone={toneOfProfit(t.pl)}>{signedProfit(t.pl)}</Pill>
              </li>
            ))}
          </ul>
        )}
        {selected !== null && (
          <div className="pos-selected" data-testid="selected-position">
            <p className="num">
              {selected.side}
              {"  ·  "}stake ${selected.stake.toFixed(2)}
              {"  ·  "}P/L {signedProfit(selected.pl)}
            </p>
            <div className="pos-selected-buttons">
              <button
                type="button"
                className="btn btn-sm"
                onClick={() => {
                  dispatch({ type: "viewChart" });
                  props.viewChart(selected.symbolCode);
                }}
              >
                View Chart
              </button>
              <button
                type="button"
                className="btn btn-sm btn-sell"
                disabled={offline}
                title={offline ? OFFLINE_TIP : undefined}
                onClick={() => {
                  void props.closeTrade(selected).finally(() => dispatch({ type: "deselect" }));
                }}
              >
                Close Trade
              </button>
              <button type="button" className="btn btn-sm" onClick={() => dispatch({ type: "deselect" })}>
                Cancel
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

const SUB_TABS: readonly HistorySubTab[] = ["Positions", "Orders", "Deals"];
const EXPORT_KIND: Record<HistorySubTab, ExportKind> = { Positions: "sessions", Orders: "orders", Deals: "deals" };

function tradesWord(n: number): string {
  return `${n} ${n === 1 ? "trade" : "trades"}`;
}

function Summary({ subTab, sessions, balance }: { subTab: HistorySubTab; sessions: readonly SessionRecord[]; balance: number }) {
  if (subTab === "Orders") {
    const total = sessions.reduce((sum, s) => sum + s.trades, 0);
    return (
      <div className="card pos-figures pos-summary" data-testid="history-summary">
        <Figure label="Filled" value={String(total)} testId="summary-filled" />
        <Figure label="Canceled" value="0" testId="summary-canceled" />
        <Figure label="Total" value={String(total)} testId="summary-total" />
      </div>
    );
  }
  let profit = 0;
  let loss = 0;
  for (const s of sessions) {
    if (s.result > 0) profit += s.result;
    else if (s.result < 0) loss += s.result;
  }
  return (
    <div className="card pos-figures pos-summary" data-testid="history-summary">
      <Figure label="Profit" value={figure(profit)} testId="summary-profit" />
      <Figure label="Loss" value={figure(loss)} testId="summary-loss" />
      <Figure label="Net" value={figure(profit + loss)} testId="summary-net" />
      <Figure label="Balance" value={figure(balance)} testId="summary-balance" />
    </div>
  );
}

function EquityCard({ trades }: { trades: readonly TradeRecord[] }) {
  const stats = useMemo(() => historyStats(trades), [trades]);
  const items: [string, string][] = [
    ["Trades", String(stats.trades)],
    ["Win rate", formatWinRate(stats.winRate)],
    ["Average win", figure(stats.averageWin)],
    ["Average loss", figure(stats.averageLoss)],
    ["Profit factor", formatProfitFactor(stats.profitFactor)],
    ["Largest loss", figure(stats.largestLoss)],
    ["Max drawdown", stats.maxDrawdown === null ? "—" : figure(-stats.maxDrawdown.amount)],
  ];
  return (
    <div className="card pos-equity" data-testid="equity-card">
      <div className="pos-equity-head">
        <h2 className="card-title">Equity</h2>
        <span className={`num pos-${toneOfProfit(stats.net)}`}>{signedProfit(stats.net)}</span>
      </div>
      {stats.trades === 0 ? (
        <p className="pos-empty">No closed trades in this period</p>
      ) : (
        <EquityChart points={stats.points} drawdown={stats.maxDrawdown} />
      )}
      <dl className="pos-stats">
        {items.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd className="num">{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

function SessionRows({ sessions }: { sessions: readonly SessionRecord[] }) {
  if (sessions.length === 0) return <p className="pos-empty">No sessions in this period</p>;
  return (
    <ul className="pos-rows" aria-label="Sessions">
      {sessions.map((s, i) => (
        <li key={s.sessionId ?? `${s.time}-${i}`} className="pos-row pos-row-static" data-testid="history-row">
          <span className="pos-row-main">
            <span className="pos-row-title">{s.symbol}</span>
            <span className="pos-row-sub">{tradesWord(s.trades)}</span>
          </span>
          <span className="pos-row-time num">{shortTime(s.time)}</span>
          <Pill tone={toneOfProfit(s.result)}>{signedProfit(s.result)}</Pill>
        </li>
      ))}
    </ul>
  );
}

function OrderRows({ sessions }: { sessions: readonly SessionRecord[] }) {
  if (sessions.length === 0) return <p className="pos-empty">No orders in this period</p>;
  return (
    <ul className="pos-rows" aria-label="Orders">
      {sessions.map((s, i) => (
        <li key={s.sessionId ?? `${s.time}-${i}`} className="pos-row pos-row-static" data-testid="history-row">
          <span className="pos-row-main">
            <span className="pos-row-title">{s.symbol}</span>
            <span className="pos-row-sub num">
              {s.trades} / {s.trades} at market
            </span>
          </span>
          <span className="pos-row-time num">{shortTime(s.time)}</span>
          <Pill tone="good">FILLED</Pill>
        </li>
      ))}
    </ul>
  );
}

function DealRows({ deals, historyEmpty }: { deals: readonly Deal[]; historyEmpty: boolean }) {
  if (deals.length === 0) {
    return (
      <p className="pos-empty">{historyEmpty ? "Deal history accumulates as new trades close" : "No deals in this period"}</p>
    );
  }
  return (
    <ul className="pos-rows" aria-label="Deals">
      {deals.map((d) => (
        <li key={d.key} className="pos-row pos-row-static" data-testid="history-row">
          <span className="pos-row-main">
            <span className="pos-row-title">
              {d.symbol}, {d.side}, {d.direction}
            </span>
            <span className="pos-row-sub num">
              ${d.stake.toFixed(2)} at {priceText(d.price)}
            </span>
          </span>
          <span className="pos-row-time num">{shortTime(d.time)}</span>
          {d.pl !== null && <Pill tone={toneOfProfit(d.pl)}>{signedProfit(d.pl)}</Pill>}
        </li>
      ))}
    </ul>
  );
}

type ExportNote = { tone: "good" | "bad"; text: string } | null;

function HistoryTabView({ props }: { props: PositionsScreenProps }) {
  const { state, dispatch, currency } = props;
  const now = (props.now ?? Date.now)();
  const sessions = useMemo(() => sessionsInPeriod(props.sessions, state.period, now), [props.sessions, state.period, now]);
  const trades = useMemo(() => tradesInPeriod(props.tradeHistory, state.period, now), [props.tradeHistory, state.period, now]);
  const deals = useMemo(() => dealsOf(trades), [trades]);
  const [note, setNote] = useState<ExportNote>(null);
  const [exporting, setExporting] = useState(false);
  const rows = state.subTab === "Deals" ? deals.length : sessions.length;
  // The note speaks of the list it exported; another list or period clears it.
  useEffect(() => setNote(null), [state.subTab, state.period]);

  async function exportCsv() {
    const kind = EXPORT_KIND[state.subTab];
    const text =
      kind === "deals" ? dealsCsv(deals, currency) : kind === "orders" ? ordersCsv(sessions) : sessionsCsv(sessions, currency);
    const name = exportFileName(kind, state.period, now);
    setNote(null);
    setExporting(true);
    try {
      const outcome = await (props.save ?? saveTextFile)(name, text, "text/csv");
      if (outcome.saved)
        setNote({ tone: "good", text: `Exported ${rows} ${rows === 1 ? "row" : "rows"} to ${outcome.path ?? name}` });
    } catch (error) {
      // The host fails with a bare error text, the page with an Error.
      const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
      const reason = message !== "" ? `: ${message}` : "";
      setNote({ tone: "bad", text: `Export failed${reason}` });
    } finally {
      setExporting(false);
    }
  }

  return (
    <div className="pos-tab-body">
      <div className="pos-chips" role="group" aria-label="Period">
        {PERIODS.map((p) => (
          <button
            key={p.id}
            type="button"
            className={`pos-chip${state.period === p.id ? " pos-chip-active" : ""}`}
            aria-pressed={state.period === p.id}
            onClick={() => dispatch({ type: "period", period: p.id })}
          >
            {p.label}
          </button>
        ))}
      </div>
      <Summary subTab={state.subTab} sessions={sessions} balance={props.balance} />
      <EquityCard trades={trades} />
      <div className="card pos-list">
        <div className="pos-list-head">
          <div className="pos-subtabs" role="tablist" aria-label="History lists">
            {SUB_TABS.map((tab) => (
              <button
                key={tab}
                type="button"
                role="tab"
                aria-selected={state.subTab === tab}
                className={`pos-subtab${state.subTab === tab ? " pos-subtab-active" : ""}`}
                onClick={() => dispatch({ type: "subTab", subTab: tab })}
              >
                {tab}
              </button>
            ))}
          </div>
          <button type="button" className="btn btn-sm" disabled={rows === 0 || exporting} onClick={() => void exportCsv()}>
            <i className="ti ti-download" aria-hidden="true" /> Export CSV
          </button>
        </div>
        {note !== null && (
          <p className={`pos-note pos-${note.tone}`} role="status">
            {note.text}
          </p>
        )}
        {state.subTab === "Positions" && <SessionRows sessions={sessions} />}
        {state.subTab === "Orders" && <OrderRows sessions={sessions} />}
        {state.subTab === "Deals" && <DealRows deals={deals} historyEmpty={props.tradeHistory.length === 0} />}
      </div>
    </div>
  );
}

export function PositionsScreen(props: PositionsScreenProps) {
  const { state, dispatch } = props;
  return (
    <section className="pos-screen" aria-label="Positions">
      <div className="pos-tabs" role="tablist" aria-label="Positions and history">
        {(["positions", "history"] as const).map((tab) => (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={state.tab === tab}
            className={`pos-tab${state.tab === tab ? " pos-tab-active" : ""}`}
            onClick={() => dispatch({ type: "tab", tab })}
          >
            {tab === "positions" ? "Positions" : "History"}
          </button>
        ))}
      </div>
      {state.tab === "positions" ? <PositionsTabView props={props} /> : <HistoryTabView props={props} />}
    </section>
  );
}
