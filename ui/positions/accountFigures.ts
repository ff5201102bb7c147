// The account figures of the positions screen, in the manner of a trading terminal, over the
// trades still open. The balance the broker (or the simulated account) reports is already net of
// the stakes of open contracts, so the stakes are added back to reach the equity: counting them
// as margin and deducting them from the balance a second time would make money vanish from view.
import type { ManualTrade } from "../trading/manualSessionTypes";

export interface AccountFigures {
  /** The balance as reported, net of the open stakes. */
  balance: number;
  /** Balance + stakes in open positions + running profit. */
  equity: number;
  /** Sum of the open stakes. */
  margin: number;
  runningPl: number;
  freeMargin: number;
  /** Equity ÷ margin × 100; null without margin. */
  marginLevel: number | null;
  liveCount: number;
}

export function accountFigures(trades: readonly Pick<ManualTrade, "live" | "stake" | "pl">[], balance: number): AccountFigures {
  let margin = 0;
  let runningPl = 0;
  let liveCount = 0;
  for (const t of trades) {
    if (!t.live) continue;
    margin += t.stake;
    runningPl += t.pl;
    liveCount += 1;
  }
  const equity = balance + margin + runningPl;
  return {
    balance,
    equity,
    margin,
    runningPl,
    freeMargin: equity - margin,
    marginLevel: margin > 0 ? (equity / margin) * 100 : null,
    liveCount,
  };
}
