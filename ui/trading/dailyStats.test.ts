import { beforeEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "../vendor/apiMemoryStorage";
import { dailyStats, endOfLocalDay, startOfLocalDay, todaysSessions, todaysStats } from "./dailyStats";
import { SESSIONS_KEY } from "./journal";
import type { SessionRecord } from "./types";

// Times built from local calendar fields, so the cases hold in whatever time zone the tests run.
const at = (day: number, hours: number, minutes = 0, seconds = 0) => new Date(2026, 2, day, hours, minutes, seconds).getTime();

function session(time: number, result: number): SessionRecord {
  return { time, symbol: "Boom 500", trades: 1, result };
}

let storage: MemoryStorage;

function journal(...sessions: SessionRecord[]): void {
  storage.setItem(SESSIONS_KEY, JSON.stringify(sessions));
}

beforeEach(() => {
  storage = new MemoryStorage();
});

describe("todaysSessions", () => {
  const lateSession = session(at(10, 23, 59), 2);
  const yesterday = session(at(9, 23, 59, 59), 5);

  it.each([
    { name: "late the same evening", now: at(10, 23, 59, 30), expected: [lateSession] },
    { name: "at the next midnight", now: at(11, 0, 0), expected: [] },
    { name: "just after the next midnight", now: at(11, 0, 1), expected: [] },
    { name: "at the day's own midnight, before it ended", now: at(10, 0, 0), expected: [lateSession] },
  ])("a session that ended at 23:59, asked $name", ({ now, expected }) => {
    journal(lateSession, yesterday);
    expect(todaysSessions(now, storage)).toEqual(expected);
  });

  it("counts a session from the very start of the day", () => {
    const first = session(at(10, 0, 0), 1);
    journal(first, yesterday);
    expect(todaysSessions(at(10, 12), storage)).toEqual([first]);
  });

  it("leaves out a session dated after today (the machine's clock was set back)", () => {
    journal(session(at(11, 9), 1));
    expect(todaysSessions(at(10, 12), storage)).toEqual([]);
  });

  it.each([
    { name: "absent", text: null },
    { name: "unreadable", text: "[{" },
    { name: "an object", text: '{"time":1}' },
  ])("is empty when the journal is $name", ({ text }) => {
    if (text !== null) storage.setItem(SESSIONS_KEY, text);
    expect(todaysSessions(at(10, 12), storage)).toEqual([]);
  });
});

describe("the day's bounds", () => {
  it("run from local midnight to the next, whatever the hour", () => {
    for (const hour of [0, 1, 12, 23]) {
      expect(startOfLocalDay(at(10, hour, 30))).toBe(at(10, 0));
      expect(endOfLocalDay(at(10, hour, 30))).toBe(at(11, 0));
    }
  });
});

describe("daily figures", () => {
  it("sums the results to the cent and counts the sessions", () => {
    expect(dailyStats([session(1, 0.1), session(2, 0.2), session(3, -1.05)])).toEqual({ pl: -0.75, count: 3 });
    expect(dailyStats([session(1, 0.1), session(2, 0.2)]).pl).toBe(0.3);
    expect(dailyStats([])).toEqual({ pl: 0, count: 0 });
  });

  it("take only today's sessions", () => {
    journal(session(at(10, 9), 4.25), session(at(10, 8), -1), session(at(9, 22), 100));
    expect(todaysStats(at(10, 18), storage)).toEqual({ pl: 3.25, count: 2 });
  });
});
