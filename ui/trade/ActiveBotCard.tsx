// The trade screen's card of the attached bot: its name and state, one status line, and Resume
// (once a paused bot's trades are reconciled) and Stop. It shows while the bot is not stopped, and
// after a stop until the bot's last trades have closed, so open positions never leave the screen.
import { useBots } from "../bots/botContext";
import { showsOnTradeScreen, stateTone, statusLine } from "../bots/botView";
import { useShellState } from "../shell/ShellStateContext";
import "../bots/bots.css";

export const TRADE_SCREEN_STOP_REASON = "Stopped from Trade screen";

export function ActiveBotCard() {
  const { activeBot, resumeBot, stopBot } = useBots();
  const { setNav } = useShellState();
  if (!showsOnTradeScreen(activeBot)) return null;
  const line = statusLine(activeBot);
  const paused = activeBot.state === "paused";
  const stopped = activeBot.state === "stopped";
  return (
    <div className="card trade-bot-card" data-testid="active-bot" data-state={activeBot.state}>
      <i className="ti ti-robot trade-bot-icon" aria-hidden="true" />
      <div className="trade-bot-main">
        <div className="trade-bot-name">
          <span>{activeBot.name}</span>
          <span className={`bots-state bots-state-${stateTone(activeBot.state)}`} data-testid="active-bot-state">
            {activeBot.state}
          </span>
        </div>
        <p className="trade-bot-line" data-testid="active-bot-line">
          {line.pl === null ? (
            <span className={line.tone === "bad" ? "bots-bad" : undefined}>{line.text}</span>
          ) : (
            <>
              {line.text}
              <span className={`num ${line.tone === "bad" ? "bots-bad" : "bots-good"}`}>{line.pl}</span>
            </>
          )}
        </p>
      </div>
      <div className="trade-bot-actions">
        <button type="button" className="btn btn-sm btn-ghost" onClick={() => setNav("bots")}>
          Details
        </button>
        {paused && activeBot.reconciled && (
          <button type="button" className="btn btn-sm btn-primary" onClick={() => resumeBot()}>
            Resume
          </button>
        )}
        {!stopped && (
          <button type="button" className="btn btn-sm btn-sell" onClick={() => stopBot(TRADE_SCREEN_STOP_REASON)}>
            Stop
          </button>
        )}
      </div>
    </div>
  );
}
