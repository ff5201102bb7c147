import { describe, expect, it } from "vitest";
import { fibonacciLevels, findLevels, type Bar, type FibSpan } from "./levels";

/** Bars from highs and lows; the open and close sit in between, times one minute apart. */
function bars(highs: readonly number[], lows: readonly number[] = highs.map((h) => h - 1)): Bar[] {
  return highs.map((high, i) => {
    const low = lows[i] as number;
    return { timestamp: 1_700_000_000_000 + i * 60_000, open: low, high, low, close: high };
  });
}

const prices = (clusters: { price: number }[]) => clusters.map((c) => Number(c.price.toFixed(4)));
const touches = (clusters: { touches: number }[]) => clusters.map((c) => c.touches);

describe("findLevels: pivots and clusters", () => {
  it.each([
    {
      name: "six bars are too few for any level",
      highs: [1, 2, 3, 9, 3, 2],
      resistance: [],
      support: [],
    },
    {
      name: "seven bars have a pivot only at the middle bar",
      highs: [1, 2, 3, 9, 3, 2, 1],
      resistance: [9],
      support: [],
    },
    {
      name: "an equal neighbour within reach is no pivot (strictly higher or lower only)",
      highs: [1, 2, 9, 9, 3, 2, 1, 0],
      resistance: [],
      support: [],
    },
    {
      name: "a valley is a pivot low",
      highs: [9, 8, 7, 2, 7, 8, 9],
      resistance: [],
      support: [1],
    },
    {
      name: "highs 0.14 % apart form one cluster at their mean",
      highs: [90, 91, 92, 100, 92, 91, 90, 91, 92, 100.14, 92, 91, 90],
      resistance: [100.07],
      support: [89],
    },
    {
      name: "a third high beyond the tolerance of the mean starts its own cluster; the busier cluster leads",
      highs: [90, 91, 92, 100, 92, 91, 90, 91, 92, 100.14, 92, 91, 90, 91, 92, 100.3, 92, 91, 90],
      resistance: [100.07, 100.3],
      support: [89],
    },
  ])("$name", ({ highs, resistance, support }) => {
    const found = findLevels(bars(highs));
    expect(prices(found.resistance)).toEqual(resistance);
    expect(prices(found.support)).toEqual(support);
  });

  it("labels touches by cluster size and keeps the ascending price order among equal sizes", () => {
    // Single pivots at 120, 100 and 110, and a pair at 105/105.1: the pair leads, then the lowest single.
    const highs = [
      90, 91, 92, 120, 92, 91, 90, 91, 92, 100, 92, 91, 90, 91, 92, 110, 92, 91, 90, 91, 92, 105, 92, 91, 90, 91, 92, 105.1, 92,
      91, 90,
    ];
    const found = findLevels(bars(highs));
    expect(prices(found.resistance)).toEqual([105.05, 100]);
    expect(touches(found.resistance)).toEqual([2, 1]);
  });

  it("follows the pivot reach and tolerance options", () => {
    const highs = [1, 5, 1, 0.5, 1, 5.2, 1];
    expect(prices(findLevels(bars(highs), { pivotN: 1 }).resistance)).toEqual([5, 5.2]);
    expect(prices(findLevels(bars(highs), { pivotN: 1, tolerancePct: 0.05 }).resistance)).toEqual([5.1]);
  });
});

describe("findLevels: Fibonacci span", () => {
  it.each([
    {
      name: "high before low runs from the high down to the low",
      highs: [5, 9, 6, 5, 4, 3, 4],
      lows: [4, 8, 5, 4, 3, 1, 3],
      span: { from: [1, 9], to: [5, 1] },
    },
    {
      name: "low before high runs from the low up to the high",
      highs: [5, 3, 6, 7, 8, 12, 8],
      lows: [4, 1, 5, 6, 7, 11, 7],
      span: { from: [1, 1], to: [5, 12] },
    },
    {
      name: "ties take the earliest bar",
      highs: [9, 5, 9, 5, 5, 5, 5],
      lows: [1, 4, 4, 1, 4, 4, 4],
      span: { from: [0, 9], to: [0, 1] },
    },
    {
      name: "flat candles have no span",
      highs: [5, 5, 5, 5, 5, 5, 5],
      lows: [5, 5, 5, 5, 5, 5, 5],
      span: null,
    },
  ])("$name", ({ highs, lows, span }) => {
    const fib = findLevels(bars(highs, lows)).fib;
    expect(fib && { from: [fib.from.index, fib.from.price], to: [fib.to.index, fib.to.price] }).toEqual(span);
  });

  it("looks only at the last fibWindow bars", () => {
    const highs = [50, 5, 6, 7, 8, 9, 8, 7, 6];
    const lows = [1, 4, 5, 6, 7, 8, 7, 6, 5];
    const fib = findLevels(bars(highs, lows), { fibWindow: 5 }).fib;
    // The high of 50 at the first bar lies outside the window.
    expect(fib?.from).toEqual({ index: 5, time: 1_700_000_000_000 + 5 * 60_000, price: 9 });
    expect(fib?.to).toEqual({ index: 8, time: 1_700_000_000_000 + 8 * 60_000, price: 5 });
  });
});

describe("fibonacciLevels", () => {
  const span = (from: number, to: number): FibSpan => ({
    from: { index: 0, time: 0, price: from },
    to: { index: 1, time: 60_000, price: to },
  });

  it.each([
    { name: "a fall from 110 to 100", from: 110, to: 100, expected: [110, 107.86, 106.18, 105, 103.82, 102.36, 100] },
    { name: "a rise from 100 to 110", from: 100, to: 110, expected: [100, 102.14, 103.82, 105, 106.18, 107.64, 110] },
  ])("places the kit's ratios on $name, 1 at the first point and 0 at the second", ({ from, to, expected }) => {
    const levels = fibonacciLevels(span(from, to));
    expect(levels.map((l) => l.ratio)).toEqual([1, 0.786, 0.618, 0.5, 0.382, 0.236, 0]);
    expect(levels.map((l) => Number(l.price.toFixed(4)))).toEqual(expected);
  });
});
