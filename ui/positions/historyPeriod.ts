// The periods of the history tab and what falls into each: sessions by their end time, trade
// records by their closing time. "Today" starts at local midnight, the others reach back a fixed
// number of days from now.
import type { SessionRecord, TradeRecord } from "../trading/types";

export type HistoryPeriod = "today" | "week" | "month" | "all";

export const PERIODS: readonly { id: HistoryPeriod; label: string }[] = [
  { id: "today", label: "Today" },
  { id: "week", label: "Week" },
  { id: "month", label: "Month" },
  { id: "all", label: "All" },
];

const DAY_MS = 24 * 60 * 60 * 1000;

/** The first moment of the period, in milliseconds since the epoch. */
export function periodStart(period: HistoryPeriod, now: number): number {
  switch (period) {
    case "today": {
      const midnight = new Date(now);
      midnight.setHours(0, 0, 0, 0);
      return midnight.getTime();
    }
    case "week":
      return now - 7 * DAY_MS;
    case "month":
      return now - 30 * DAY_MS;
    case "all":
      return 0;
  }
}

export function sessionsInPeriod<T extends Pick<SessionRecord, "time">>(
  sessions: readonly T[],
  period: HistoryPeriod,
  now: number,
): T[] {
  const start = periodStart(period, now);
  return sessions.filter((s) => s.time >= start);
}

export function tradesInPeriod<T extends Pick<TradeRecord, "closeTime">>(
  trades: readonly T[],
  period: HistoryPeriod,
  now: number,
): T[] {
  const start = periodStart(period, now);
  return trades.filter((t) => t.closeTime >= start);
}
