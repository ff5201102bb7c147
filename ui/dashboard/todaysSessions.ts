// Follows today's part of the session journal for a screen that stays mounted: read at once, again
// on every journal notification, and again at local midnight, so yesterday's sessions never stand
// as today's on a dashboard left open overnight.
import { endOfLocalDay, todaysSessions } from "../trading/dailyStats";
import { onSessionsChange } from "../trading/journal";
import type { Release, SessionRecord } from "../trading/types";

export interface TodaysSessionsDeps {
  now: () => number;
  storage: () => Storage;
  onSessionsChange: (listener: () => void) => Release;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

export const defaultTodaysSessionsDeps: TodaysSessionsDeps = {
  now: () => Date.now(),
  storage: () => localStorage,
  onSessionsChange,
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export function readTodaysSessions(deps: Pick<TodaysSessionsDeps, "now" | "storage">): SessionRecord[] {
  return todaysSessions(deps.now(), deps.storage());
}

/** Calls `update` with today's sessions whenever they may have changed, until released. */
export function followTodaysSessions(deps: TodaysSessionsDeps, update: (sessions: SessionRecord[]) => void): Release {
  let timer: unknown = null;
  const refresh = () => update(readTodaysSessions(deps));
  const scheduleMidnight = () => {
    const now = deps.now();
    // A moment past midnight, so the new day has begun when the journal is read.
    timer = deps.setTimer(
      () => {
        refresh();
        scheduleMidnight();
      },
      endOfLocalDay(now) - now + 1,
    );
  };
  const stopListening = deps.onSessionsChange(refresh);
  scheduleMidnight();
  return () => {
    stopListening();
    if (timer !== null) deps.clearTimer(timer);
    timer = null;
  };
}
