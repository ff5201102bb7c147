import { describe, expect, it } from "vitest";
import { periodStart, sessionsInPeriod, tradesInPeriod, type HistoryPeriod } from "./historyPeriod";

// Local calendar times, so the cases hold in whatever time zone the tests run.
const at = (day: number, hours: number, minutes = 0) => new Date(2026, 11, day, hours, minutes).getTime();
const DAY = 24 * 60 * 60 * 1000;
const NOW = at(16, 9, 30);

describe("periodStart", () => {
  it.each<{ period: HistoryPeriod; start: number }>([
    { period: "today", start: at(16, 0, 0) },
    { period: "week", start: NOW - 7 * DAY },
    { period: "month", start: NOW - 30 * DAY },
    { period: "all", start: 0 },
  ])("$period", ({ period, start }) => {
    expect(periodStart(period, NOW)).toBe(start);
  });
});

describe("what falls into a period", () => {
  const sessions = [
    { time: at(16, 0, 0), name: "midnight" },
    { time: at(15, 23, 50), name: "23:50 yesterday" },
    { time: NOW - 7 * DAY, name: "exactly a week ago" },
    { time: NOW - 7 * DAY - 1, name: "just over a week ago" },
    { time: NOW - 30 * DAY, name: "exactly 30 days ago" },
    { time: NOW - 31 * DAY, name: "31 days ago" },
  ];

  it.each<{ period: HistoryPeriod; shown: string[] }>([
    { period: "today", shown: ["midnight"] },
    { period: "week", shown: ["midnight", "23:50 yesterday", "exactly a week ago"] },
    {
      period: "month",
      shown: ["midnight", "23:50 yesterday", "exactly a week ago", "just over a week ago", "exactly 30 days ago"],
    },
    { period: "all", shown: sessions.map((s) => s.name) },
  ])("sessions of $period", ({ period, shown }) => {
    expect(sessionsInPeriod(sessions, period, NOW).map((s) => s.name)).toEqual(shown);
  });

  it("takes trade records by their closing time, not their opening", () => {
    const trades = [
      { id: "opened yesterday, closed today", openTime: at(15, 23, 58), closeTime: at(16, 0, 1) },
      { id: "closed yesterday", openTime: at(15, 23, 0), closeTime: at(15, 23, 59) },
    ];
    expect(tradesInPeriod(trades, "today", NOW).map((t) => t.id)).toEqual(["opened yesterday, closed today"]);
  });
});
