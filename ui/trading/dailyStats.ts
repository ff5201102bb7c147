// Today's part of the session journal and the day's figures (profit or loss, number of sessions)
// that the dashboard shows and the loss guard compares with its limits. A day runs from local
// midnight in the machine's time zone; the clock is passed in so the day can be fixed in tests.
import { readSessions } from "./journal";
import type { SessionRecord } from "./types";

export interface DailyStats {
  /** The sum of the day's session results, to the cent. */
  pl: number;
  count: number;
}

/** Local midnight that starts the day holding `now`. */
export function startOfLocalDay(now: number): number {
  const day = new Date(now);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

/** Local midnight that ends the day holding `now` (23 or 25 hours later on a clock-change day). */
export function endOfLocalDay(now: number): number {
  const day = new Date(now);
  day.setHours(24, 0, 0, 0);
  return day.getTime();
}

export function sessionsOfDay(sessions: readonly SessionRecord[], now: number): SessionRecord[] {
  const start = startOfLocalDay(now);
  const end = endOfLocalDay(now);
  return sessions.filter((s) => s.time >= start && s.time < end);
}

export function dailyStats(sessions: readonly SessionRecord[]): DailyStats {
  const cents = sessions.reduce((sum, s) => sum + Math.round(s.result * 100), 0);
  // Summing whole cents keeps 0.1 + 0.2 at 0.3, so a limit compared with the sum is met exactly.
  return { pl: cents / 100, count: sessions.length };
}

/** The journal records whose time is today; empty when the journal is absent or unreadable. */
export function todaysSessions(now: number = Date.now(), storage: Storage = localStorage): SessionRecord[] {
  return sessionsOfDay(readSessions(storage), now);
}

/** Today's profit or loss and number of sessions. */
export function todaysStats(now: number = Date.now(), storage: Storage = localStorage): DailyStats {
  return dailyStats(todaysSessions(now, storage));
}
