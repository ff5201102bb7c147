import { describe, expect, it } from "vitest";
import { formatProfitFactor, formatWinRate, historyStats } from "./historyStats";

// Closed trades newest first, as the history holds them.
const newestFirst = (...pls: number[]) => pls.map((pl, i) => ({ closeTime: 1000 + i * 10, pl })).reverse();

describe("historyStats", () => {
  it("follows the curve in closing order and finds the deepest fall from a high", () => {
    // Cumulative: 5, 3, 9, 4, 1, 6 -> the high of 9 falls to 1: a drawdown of 8 (not 5 - 3 = 2).
    const stats = historyStats(newestFirst(5, -2, 6, -5, -3, 5));
    expect(stats.points.map((p) => p.value)).toEqual([5, 3, 9, 4, 1, 6]);
    expect(stats.maxDrawdown).toEqual({ amount: 8, peakIndex: 2, troughIndex: 4 });
    expect(stats).toMatchObject({ net: 6, trades: 6, wins: 3, losses: 3, largestLoss: -5, grossProfit: 16, grossLoss: 10 });
    expect(stats.winRate).toBeCloseTo(0.5);
    expect(stats.averageWin).toBeCloseTo(16 / 3);
    expect(stats.averageLoss).toBeCloseTo(-10 / 3);
    expect(stats.profitFactor).toBeCloseTo(1.6);
  });

  it("counts a fall from the start of the period when the first trades lose", () => {
    expect(historyStats(newestFirst(-2, -3, 4)).maxDrawdown).toEqual({ amount: 5, peakIndex: -1, troughIndex: 1 });
  });

  it("keeps trades that close at the same moment in the order they closed", () => {
    const sameTime = [
      { closeTime: 50, pl: -4 },
      { closeTime: 50, pl: 4 },
    ];
    // Oldest of the two is the last in the list: +4 first, then -4.
    expect(historyStats(sameTime).points.map((p) => p.value)).toEqual([4, 0]);
  });

  it.each([
    {
      name: "no trades",
      pls: [],
      expected: {
        trades: 0,
        winRate: null,
        averageWin: null,
        averageLoss: null,
        largestLoss: null,
        profitFactor: null,
        maxDrawdown: null,
        net: 0,
      },
      shown: { pf: "—", rate: "—" },
    },
    {
      name: "only wins",
      pls: [1, 2],
      expected: {
        trades: 2,
        winRate: 1,
        averageLoss: null,
        largestLoss: null,
        profitFactor: "infinite",
        maxDrawdown: { amount: 0, peakIndex: -1, troughIndex: -1 },
      },
      shown: { pf: "∞", rate: "100.0%" },
    },
    {
      name: "only losses",
      pls: [-1, -2],
      expected: { trades: 2, winRate: 0, averageWin: null, averageLoss: -1.5, largestLoss: -2, profitFactor: 0 },
      shown: { pf: "0.00", rate: "0.0%" },
    },
    {
      name: "only break-even trades",
      pls: [0, 0],
      expected: { trades: 2, wins: 0, losses: 0, winRate: 0, profitFactor: null },
      shown: { pf: "—", rate: "0.0%" },
    },
  ])("$name", ({ pls, expected, shown }) => {
    const stats = historyStats(newestFirst(...pls));
    expect(stats).toMatchObject(expected);
    expect(formatProfitFactor(stats.profitFactor)).toBe(shown.pf);
    expect(formatWinRate(stats.winRate)).toBe(shown.rate);
  });
});
