import { SESSIONS_KEY } from "../trading/journal";
import type { SessionRecord } from "../trading/types";
import { followTodaysSessions, type TodaysSessionsDeps } from "./todaysSessions";

// A fixed clock and a hand-driven timer, so midnight can be passed on purpose.
function harness(start: number) {
  let now = start;
  let timer: { run: () => void; due: number } | null = null;
  let notify: (() => void) | null = null;
  const deps: TodaysSessionsDeps = {
    now: () => now,
    storage: () => localStorage,
    onSessionsChange: (listener) => {
      notify = listener;
      return () => {
        notify = null;
      };
    },
    setTimer: (run, ms) => {
      timer = { run, due: now + ms };
      return timer;
    },
    clearTimer: () => {
      timer = null;
    },
  };
  return {
    deps,
    advanceTo(time: number) {
      now = time;
      const pending = timer;
      if (pending !== null && pending.due <= now) pending.run();
    },
    notify: () => notify?.(),
    pending: () => timer,
  };
}

function store(...sessions: SessionRecord[]): void {
  localStorage.setItem(SESSIONS_KEY, JSON.stringify(sessions));
}

const evening = new Date(2026, 5, 15, 23, 50).getTime();
const midnight = new Date(2026, 5, 16, 0, 0).getTime();

describe("following today's sessions", () => {
  it("reads the journal again on a notification", () => {
    const h = harness(evening);
    const seen: number[] = [];
    followTodaysSessions(h.deps, (sessions) => seen.push(sessions.length));
    store({ time: evening - 60_000, symbol: "Boom 500", trades: 1, result: 1 });
    h.notify();
    expect(seen).toEqual([1]);
  });

  it("drops yesterday's sessions at midnight without any notification", () => {
    store({ time: evening - 60_000, symbol: "Boom 500", trades: 1, result: -3.2 });
    const h = harness(evening);
    const seen: number[] = [];
    followTodaysSessions(h.deps, (sessions) => seen.push(sessions.length));
    h.advanceTo(midnight - 1);
    expect(seen).toEqual([]);
    h.advanceTo(midnight + 1);
    expect(seen).toEqual([0]);
    // And again the next night.
    expect(h.pending()?.due).toBe(new Date(2026, 5, 17, 0, 0).getTime() + 1);
  });

  it("stops listening and cancels the midnight timer when released", () => {
    const h = harness(evening);
    const update = vi.fn();
    const release = followTodaysSessions(h.deps, update);
    release();
    h.notify();
    h.advanceTo(midnight + 1);
    expect(update).not.toHaveBeenCalled();
    expect(h.pending()).toBeNull();
  });
});
