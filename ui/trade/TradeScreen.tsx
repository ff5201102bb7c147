// The trade screen: market tabs, the price and chart of the selected market with the levels of its
// live trades and its session's progress, the notices, and the "Place trades" card beside it with
// the account in use and this market's live trades. The shell keeps it mounted, so the sessions it
// shows keep being watched while other screens are open. Under the "positions" navigation entry it
// shows the positions screen instead, on the same trades, with the layout kept (hidden) so that its
// chart and price stay live.
import { useMemo, useReducer } from "react";
import { MARKETS, findMarket } from "../broker/constants";
import { useBots } from "../bots/botContext";
import type { BotSnapshot } from "../bots/botTypes";
import { PositionsScreen, type BotPosition } from "../positions/PositionsScreen";
import { INITIAL_POSITIONS_STATE, reducePositions } from "../positions/positionsState";
import { useHistoryData } from "../positions/useHistoryData";
import { useShellState } from "../shell/ShellStateContext";
import { MaskedLoginId } from "../shell/MaskedLoginId";
import { formatPrice } from "../shell/format";
import { TradingChart } from "../market/TradingChart";
import { sessionProgress, toneOf, tradeLevels, type SessionProgress } from "../trading/chartLevels";
import { activeBadge, demoSignalBanner, lastKnownPriceNote, offlineNotice, spikeLine } from "../trading/marketChoice";
import { formatMoney } from "../trading/money";
import { ActiveBotCard } from "./ActiveBotCard";
import { PlaceTradesCard } from "./PlaceTradesCard";
import { ConfirmTradeDialog, SizingHelpDialog } from "./TradeDialogs";
import { accountKind, useTradeEnvironment, type AccountKind, type TradeEnvironment } from "./tradeEnvironment";
import { useTradeScreen, type TradeScreenModel } from "./useTradeScreen";
import "./trade.css";

const ACCOUNT_BADGE: Record<AccountKind, { label: string; title: string }> = {
  real: { label: "REAL", title: "Real money: trades use your real Deriv account" },
  virtual: { label: "Demo", title: "Virtual money: trades use your Deriv demo account" },
  simulated: { label: "Simulated", title: "Simulated trading: no money at Deriv is used" },
};

/** Which money the order controls trade, said plainly; the real account stands out. */
export function AccountBadge({ kind, loginId }: { kind: AccountKind; loginId: string | null }) {
  const badge = ACCOUNT_BADGE[kind];
  return (
    <div className={`trade-account trade-account-${kind}`} data-testid="trade-account" data-kind={kind} title={badge.title}>
      <span className="trade-account-label">{badge.label}</span>
      {loginId !== null && loginId !== "" && <MaskedLoginId id={loginId} className="trade-account-id" />}
    </div>
  );
}

function MarketTabs({ model }: { model: TradeScreenModel }) {
  const { trades } = model.snapshot;
  return (
    <div className="trade-tabs" role="tablist" aria-label="Markets">
      {MARKETS.map((m) => {
        const badge = activeBadge(trades, m.code);
        const selected = m.code === model.market.code;
        return (
          <button
            key={m.code}
            type="button"
            role="tab"
            aria-selected={selected}
            className={`trade-tab${selected ? " trade-tab-selected" : ""}`}
            onClick={() => model.selectMarket(m)}
          >
            {badge !== null && <span className={`trade-active trade-active-${badge}`}>Active</span>} {m.label}
          </button>
        );
      })}
    </div>
  );
}

function PriceRow({ model, offline }: { model: TradeScreenModel; offline: boolean }) {
  const { price, priceAt } = model.form;
  const stale = offline && price !== null;
  return (
    <div className="trade-price-row">
      <div className="trade-price-main">
        <h2 className="trade-market-name">{model.market.label}</h2>
        <span className={`trade-price num${stale ? " trade-price-stale" : ""}`} data-testid="preview-price">
          {price === null ? "—" : formatPrice(price)}
        </span>
        {stale && <span className="trade-price-note">{lastKnownPriceNote(priceAt)}</span>}
      </div>
      <span className="trade-spikes">{spikeLine(model.market)}</span>
    </div>
  );
}

function ProgressBar({ progress }: { progress: SessionProgress }) {
  return (
    <div className="trade-progress" data-testid="session-progress">
      <div className="trade-progress-bar">
        <div className="trade-progress-loss" style={{ width: `${progress.lossPercent}%` }} />
        <div className="trade-progress-profit" />
        <div className={`trade-progress-marker trade-${progress.tone}`} style={{ left: `${progress.markerPercent}%` }} />
      </div>
      <div className="trade-progress-labels num">
        <span>{progress.leftLabel}</span>
        <span className={`trade-${progress.tone}`}>{progress.middleLabel}</span>
        <span>{progress.rightLabel}</span>
      </div>
    </div>
  );
}

function LiveTrades({ model, offline }: { model: TradeScreenModel; offline: boolean }) {
  const { sessions } = useTradeEnvironment() as TradeEnvironment;
  const trades = model.snapshot.trades.filter((t) => t.symbolCode === model.market.code);
  const live = trades.filter((t) => t.live);
  if (trades.length === 0) return null;
  const anyLive = model.snapshot.trades.some((t) => t.live);
  return (
    <div className="card trade-list" data-testid="trade-list">
      <div className="trade-list-head">
        <span className="card-title">Trades on {model.market.label}</span>
        <button
          type="button"
          className="btn btn-sm"
          disabled={offline || !anyLive}
          title={offline ? "Unavailable offline" : undefined}
          onClick={() => void sessions.closeAllPositions()}
        >
          Close all
        </button>
      </div>
      <ul>
        {trades.map((t) => (
          <li key={t.id} className="trade-list-row" data-live={t.live ? "true" : "false"}>
            <span className={`badge ${t.side === "Buy" ? "badge-buy" : "badge-sell"}`}>{t.side}</span>
            <span className="num trade-list-id">#{t.id}</span>
            <span className="num">{formatMoney(t.stake)}</span>
            <span className={`num trade-${toneOf(t.pl)}`}>{formatMoney(t.pl)}</span>
            {t.live ? (
              <button
                type="button"
                className="btn btn-sm"
                aria-label={`Close #${t.id}`}
                disabled={offline}
                title={offline ? "Unavailable offline" : undefined}
                onClick={() => void sessions.closeTrade(t)}
              >
                Close
              </button>
            ) : (
              <span className="trade-list-closed">closed</span>
            )}
          </li>
        ))}
      </ul>
      {live.length === 0 && <p className="trade-list-note">All trades on this market have closed.</p>}
    </div>
  );
}

/** The attached bot's open trades when they belong to the account in use (simulated or the same login). */
export function botPositionsOn(bot: BotSnapshot | null, env: Pick<TradeEnvironment, "simulated" | "loginId">): BotPosition[] {
  if (bot === null || bot.simulated !== env.simulated || bot.loginId !== env.loginId) return [];
  return bot.trades
    .filter((t) => t.live)
    .map((t) => ({
      id: t.id,
      botName: bot.name,
      symbolCode: t.symbolCode,
      side: t.side,
      stake: t.stake,
      pl: t.pl,
      entryPrice: t.entryPrice,
    }));
}

function TradeScreenWith({ env }: { env: TradeEnvironment }) {
  const model = useTradeScreen(env);
  const { market, snapshot } = model;
  const { nav, setNav } = useShellState();
  const [positionsState, dispatchPositions] = useReducer(reducePositions, INITIAL_POSITIONS_STATE);
  const history = useHistoryData();
  const showPositions = nav === "positions";
  const { activeBot } = useBots();
  const botPositions = useMemo(() => botPositionsOn(activeBot, env), [activeBot, env]);

  const { selectMarket } = model;
  const viewChart = (symbolCode: string) => {
    const wanted = findMarket(symbolCode);
    if (wanted) selectMarket(wanted);
    dispatchPositions({ type: "viewChart" });
    setNav("trade");
  };

  return (
    <>
      {showPositions && (
        <PositionsScreen
          trades={snapshot.trades}
          botTrades={botPositions}
          balance={env.balance}
          currency={env.currency}
          connectionState={env.connectionState}
          selectedMarket={market.code}
          currentPrice={model.form.price}
          tradeHistory={history.tradeHistory}
          sessions={history.sessions}
          closeAllPositions={() => env.sessions.closeAllPositions()}
          closeTrade={(trade) => env.sessions.closeTrade(trade)}
          viewChart={viewChart}
          state={positionsState}
          dispatch={dispatchPositions}
        />
      )}
      <TradeLayout env={env} model={model} hidden={showPositions} />
    </>
  );
}

function TradeLayout({ env, model, hidden }: { env: TradeEnvironment; model: TradeScreenModel; hidden: boolean }) {
  const { market, snapshot } = model;
  const offline = env.connectionState === "offline";
  const kind = accountKind(env);

  const levels = useMemo(() => tradeLevels(snapshot.trades, market.code), [snapshot.trades, market.code]);
  const session = snapshot.sessions[market.code];
  const progress = useMemo(() => {
    if (!session) return null;
    const pl = snapshot.trades.reduce((sum, t) => (t.sessionId === session.sessionId ? sum + t.pl : sum), 0);
    return sessionProgress(pl, session.target, session.limit);
  }, [session, snapshot.trades]);
  const banner = env.simulated && snapshot.demoSignal ? demoSignalBanner(snapshot.demoSignal, snapshot.spikeIncoming) : null;

  return (
    <section className="trade-screen" aria-label="Trade" hidden={hidden}>
      <MarketTabs model={model} />
      <ActiveBotCard />
      <div className="trade-columns">
        <div className="trade-chart-column">
          <PriceRow model={model} offline={offline} />
          <div className="trade-chart-area">
            <TradingChart symbol={market.code} onPrice={model.onPrice} levels={levels} synthetic={env.simulated} height="100%" />
          </div>
          {progress !== null && <ProgressBar progress={progress} />}
          {offline && (
            <p className="trade-notice trade-notice-bad" role="status">
              {offlineNotice(env.browserOnline)}
            </p>
          )}
          {snapshot.reconcileNotice !== null && (
            <p className="trade-notice trade-notice-amber" role="status">
              {snapshot.reconcileNotice}
            </p>
          )}
          {banner !== null && (
            <div className="trade-notice trade-signal" role="status" data-testid="demo-signal">
              <strong>{banner.title}</strong>
              <span>{banner.text}</span>
            </div>
          )}
        </div>
        <aside className="trade-side">
          <AccountBadge kind={kind} loginId={env.loginId} />
          <PlaceTradesCard model={model} env={env} offline={offline} />
          <LiveTrades model={model} offline={offline} />
        </aside>
      </div>
      {model.pendingConfirmation !== null && (
        <ConfirmTradeDialog
          order={model.pendingConfirmation}
          account={{ loginId: env.loginId, lots: model.pendingLots }}
          busy={model.confirmBusy}
          onCancel={model.cancelPending}
          onConfirm={() => void model.confirmPending()}
        />
      )}
      {model.helpOpen && <SizingHelpDialog simulated={env.simulated} onClose={() => model.setHelpOpen(false)} />}
    </section>
  );
}

export function TradeScreen() {
  const env = useTradeEnvironment();
  if (env === null) {
    return (
      <section className="trade-screen" aria-label="Trade">
        <p className="trade-notice">Connect your Deriv account to trade.</p>
      </section>
    );
  }
  return <TradeScreenWith env={env} />;
}
