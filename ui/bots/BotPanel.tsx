// The attached bot as the Bots screen shows it: name, state, markets and P/L, its trades (a stopped
// bot's trades that are still live show as closing, so open positions never drop out of view), the
// activity log with its CSV export, and the controls the bot's state allows.
import { useState } from "react";
import { saveTextFile } from "../platform/saveFile";
import { formatLocalDateTime } from "../shell/format";
import { formatMoney } from "../trading/money";
import { useBots } from "./botContext";
import type { BotSnapshot, BotTrade } from "./botTypes";
import { activityCsv, activityFileName, controlsFor, eventLabel, marketsText, stateTone } from "./botView";

function tradeStatus(bot: BotSnapshot, trade: BotTrade): string {
  if (!trade.live) return "closed";
  return bot.state === "stopped" ? "closing" : "open";
}

function plClass(pl: number): string {
  return pl >= 0 ? "bots-good" : "bots-bad";
}

function Trades({ bot }: { bot: BotSnapshot }) {
  if (bot.trades.length === 0) return <p className="bots-muted">No trades yet.</p>;
  return (
    <table className="bots-table" aria-label="Bot trades">
      <thead>
        <tr>
          <th>Contract</th>
          <th>Market</th>
          <th>Side</th>
          <th>Stake</th>
          <th>P/L</th>
          <th>Status</th>
        </tr>
      </thead>
      <tbody>
        {[...bot.trades].reverse().map((t) => (
          <tr key={t.id} data-live={t.live ? "true" : "false"}>
            <td className="num">#{t.id}</td>
            <td>{t.symbolCode}</td>
            <td>
              <span className={`badge ${t.side === "Buy" ? "badge-buy" : "badge-sell"}`}>{t.side}</span>
            </td>
            <td className="num">{formatMoney(t.stake)}</td>
            <td className={`num ${plClass(t.pl)}`}>{formatMoney(t.pl)}</td>
            <td className={`bots-trade-${tradeStatus(bot, t)}`}>{tradeStatus(bot, t)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Activity({ bot }: { bot: BotSnapshot }) {
  const [exportError, setExportError] = useState<string | null>(null);
  const exportCsv = async () => {
    setExportError(null);
    try {
      await saveTextFile(activityFileName(bot.sku, Date.now()), activityCsv(bot.activity), "text/csv");
    } catch (error) {
      setExportError(error instanceof Error && error.message !== "" ? error.message : "Could not save the file.");
    }
  };
  return (
    <div className="bots-activity">
      <div className="bots-section-head">
        <span className="card-title">Activity</span>
        <button type="button" className="btn btn-sm" disabled={bot.activity.length === 0} onClick={() => void exportCsv()}>
          Export CSV
        </button>
      </div>
      {exportError !== null && <p className="bots-error">{exportError}</p>}
      {bot.activity.length === 0 ? (
        <p className="bots-muted">Nothing has happened yet.</p>
      ) : (
        <table className="bots-table" aria-label="Bot activity">
          <thead>
            <tr>
              <th>Time</th>
              <th>Event</th>
              <th>Message</th>
            </tr>
          </thead>
          <tbody>
            {bot.activity.map((a, i) => (
              <tr key={`${a.time}-${i}`} data-kind={a.kind}>
                <td className="num bots-nowrap">{formatLocalDateTime(a.time)}</td>
                <td className={`bots-event bots-event-${a.kind}`}>{eventLabel(a)}</td>
                <td>{a.msg}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

export function BotPanel({ bot }: { bot: BotSnapshot }) {
  const { pauseBot, resumeBot, stopBot, detachBot } = useBots();
  const controls = controlsFor(bot);
  return (
    <section className="card bots-panel" aria-label="Attached bot" data-testid="bot-panel" data-state={bot.state}>
      <div className="bots-panel-head">
        <div className="bots-panel-title">
          <i className="ti ti-robot" aria-hidden="true" />
          <h2>{bot.name}</h2>
          <span className={`bots-state bots-state-${stateTone(bot.state)}`} data-testid="bot-state">
            {bot.state}
          </span>
          {bot.simulated && <span className="badge badge-blue">Simulated</span>}
        </div>
        <div className="bots-panel-actions">
          {controls.pause && (
            <button type="button" className="btn btn-sm" onClick={() => pauseBot()}>
              Pause
            </button>
          )}
          {controls.resume !== "hidden" && (
            <button
              type="button"
              className="btn btn-sm btn-primary"
              disabled={controls.resume === "disabled"}
              title={controls.resume === "disabled" ? "Waiting until the trades have been checked" : undefined}
              onClick={() => resumeBot()}
            >
              Resume
            </button>
          )}
          {controls.stop && (
            <button type="button" className="btn btn-sm btn-sell" onClick={() => stopBot()}>
              Stop
            </button>
          )}
          {controls.dismiss && (
            <button type="button" className="btn btn-sm btn-ghost" onClick={() => detachBot()}>
              Dismiss
            </button>
          )}
        </div>
      </div>
      <dl className="bots-facts">
        <div>
          <dt>Markets</dt>
          <dd>{marketsText(bot)}</dd>
        </div>
        <div>
          <dt>P/L</dt>
          <dd className={`num ${plClass(bot.pl)}`} data-testid="bot-pl">
            {formatMoney(bot.pl)}
          </dd>
        </div>
        {bot.blocked && (
          <div>
            <dt>Blocked</dt>
            <dd className="bots-bad">{bot.blockedReason ?? "Loss Shield has blocked new trades."}</dd>
          </div>
        )}
      </dl>
      <Trades bot={bot} />
      <Activity bot={bot} />
    </section>
  );
}
