// Today's trading figures of the dashboard from the session journal: the profit or loss, the number
// of sessions and the rows of the "Recent sessions" table, newest first.
import { dailyStats } from "../trading/dailyStats";
import { formatMoney } from "../shell/format";
import type { SessionRecord } from "../trading/types";

export type Tone = "good" | "bad";

export interface SessionRow {
  /** Unique among the rows, also for two sessions ending in the same millisecond. */
  key: string;
  time: string;
  symbol: string;
  trades: number;
  result: string;
  tone: Tone;
}

export interface TodaysFigures {
  pl: string;
  plTone: Tone;
  count: number;
  rows: SessionRow[];
}

/** Gains and break-even are green, losses red; an amount that shows as $0.00 is no loss. */
function toneOf(amount: number): Tone {
  return Math.round(amount * 100) >= 0 ? "good" : "bad";
}

/** "-$3.20" for a loss, "+$0.00" and "+$15.00" otherwise. */
export function formatDayPl(pl: number): { text: string; tone: Tone } {
  const tone = toneOf(pl);
  return { text: `${tone === "good" ? "+" : ""}${formatMoney(pl)}`, tone };
}

/** Two-digit hour and minute in the machine's time zone. */
export function clockTime(ms: number): string {
  const at = new Date(ms);
  return `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
}

export function todaysFigures(sessions: readonly SessionRecord[]): TodaysFigures {
  const { pl, count } = dailyStats(sessions);
  const { text, tone } = formatDayPl(pl);
  // The journal is newest first as written, but a record restored or merged out of order must
  // not put an older session above a newer one.
  const newestFirst = sessions
    .map((session, index) => ({ session, index }))
    .sort((a, b) => b.session.time - a.session.time || a.index - b.index);
  const rows = newestFirst.map(({ session, index }) => ({
    key: session.sessionId ?? `${session.time}-${index}`,
    time: clockTime(session.time),
    symbol: session.symbol,
    trades: session.trades,
    result: formatMoney(session.result),
    tone: toneOf(session.result),
  }));
  return { pl: text, plTone: tone, count, rows };
}
