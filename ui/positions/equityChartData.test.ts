import { describe, expect, it } from "vitest";
import { equityChartData } from "./equityChartData";
import { historyStats } from "./historyStats";

describe("equityChartData", () => {
  it("starts at 0, opens each bar at the result before it and marks the drawdown on the right bars", () => {
    // Oldest first: +5, -7 (two trades closing in the same millisecond), +1.
    const stats = historyStats([
      { closeTime: 3000, pl: 1 },
      { closeTime: 2000, pl: -7 },
      { closeTime: 2000, pl: 5 },
    ]);
    const { bars, drawdown } = equityChartData(stats.points, stats.maxDrawdown);
    expect(bars.map((b) => [b.timestamp, b.open, b.close, b.high, b.low])).toEqual([
      [1000, 0, 0, 0, 0],
      [2000, 0, 5, 5, 0],
      [2001, 5, -2, 5, -2],
      [3000, -2, -1, -1, -2],
    ]);
    expect(drawdown).toEqual({ peak: { timestamp: 2000, value: 5 }, trough: { timestamp: 2001, value: -2 }, amount: 7 });
  });

  it("marks a fall from the start of the period at the starting bar, and nothing without a fall", () => {
    const falling = historyStats([{ closeTime: 5000, pl: -3 }]);
    expect(equityChartData(falling.points, falling.maxDrawdown).drawdown?.peak).toEqual({ timestamp: 4000, value: 0 });
    const rising = historyStats([{ closeTime: 5000, pl: 3 }]);
    expect(equityChartData(rising.points, rising.maxDrawdown).drawdown).toBeNull();
    expect(equityChartData([], null)).toEqual({ bars: [], drawdown: null });
  });
});
