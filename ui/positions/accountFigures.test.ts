import { describe, expect, it } from "vitest";
import { accountFigures } from "./accountFigures";

const trade = (stake: number, pl: number, live = true) => ({ stake, pl, live });

describe("accountFigures", () => {
  // The balance shown is already net of the open stakes, so they are added back once for the equity.
  it.each([
    {
      name: "no live trade: the plain balance, no margin",
      balance: 100,
      trades: [trade(10, 3, false)],
      expected: { equity: 100, margin: 0, runningPl: 0, freeMargin: 100, marginLevel: null, liveCount: 0 },
    },
    {
      name: "100 before two stakes of 10 (80 shown) with +1 running",
      balance: 80,
      trades: [trade(10, 0.5), trade(10, 0.5)],
      expected: { equity: 101, margin: 20, runningPl: 1, freeMargin: 81, marginLevel: 505, liveCount: 2 },
    },
    {
      name: "100 shown with two stakes of 10 at +1.50 and -0.50",
      balance: 100,
      trades: [trade(10, 1.5), trade(10, -0.5)],
      expected: { equity: 121, margin: 20, runningPl: 1, freeMargin: 101, marginLevel: 605, liveCount: 2 },
    },
    {
      name: "closed trades count for nothing beside live ones",
      balance: 100,
      trades: [trade(10, -2), trade(25, 7, false)],
      expected: { equity: 108, margin: 10, runningPl: -2, freeMargin: 98, marginLevel: 1080, liveCount: 1 },
    },
  ])("$name", ({ balance, trades, expected }) => {
    const figures = accountFigures(trades, balance);
    expect(figures.balance).toBe(balance);
    const level = figures.marginLevel === null ? null : Number(figures.marginLevel.toFixed(6));
    expect({ ...figures, marginLevel: level }).toMatchObject(expected);
  });
});
