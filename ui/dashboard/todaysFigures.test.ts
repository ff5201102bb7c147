import type { SessionRecord } from "../trading/types";
import { clockTime, formatDayPl, todaysFigures } from "./todaysFigures";

function at(hour: number, minute: number): number {
  return new Date(2026, 5, 15, hour, minute, 30).getTime();
}

function session(time: number, result: number, extra: Partial<SessionRecord> = {}): SessionRecord {
  return { time, symbol: "Boom 500", trades: 3, result, ...extra };
}

describe("today's figures", () => {
  it.each([
    [-3.2, "-$3.20", "bad"],
    [0, "+$0.00", "good"],
    [15, "+$15.00", "good"],
    [1234.5, "+$1,234.50", "good"],
    // A loss below half a cent shows as no loss at all, never as "-$0.00" or in red.
    [-0.004, "+$0.00", "good"],
  ])("a day's P/L of %d reads %s in %s", (pl, text, tone) => {
    expect(formatDayPl(pl)).toEqual({ text, tone });
  });

  it("sums the sessions to the cent and counts them", () => {
    const figures = todaysFigures([session(at(9, 0), 0.1), session(at(9, 5), 0.2), session(at(9, 10), -3.5)]);
    expect(figures).toMatchObject({ pl: "-$3.20", plTone: "bad", count: 3 });
  });

  it("lists the sessions newest first with hour, minute and a coloured result", () => {
    const figures = todaysFigures([
      session(at(8, 5), -1.5, { symbol: "Crash 300", trades: 2 }),
      session(at(14, 30), 2.25),
      session(at(9, 0), 0),
    ]);
    expect(figures.rows.map(({ time, symbol, trades, result, tone }) => [time, symbol, trades, result, tone])).toEqual([
      ["14:30", "Boom 500", 3, "$2.25", "good"],
      ["09:00", "Boom 500", 3, "$0.00", "good"],
      ["08:05", "Crash 300", 2, "-$1.50", "bad"],
    ]);
  });

  it("keeps two sessions that ended in the same millisecond as two rows", () => {
    const figures = todaysFigures([session(at(10, 0), 1), session(at(10, 0), 2)]);
    expect(new Set(figures.rows.map((r) => r.key)).size).toBe(2);
  });

  it("writes the clock time with two digits each", () => {
    expect(clockTime(at(7, 4))).toBe("07:04");
  });
});
