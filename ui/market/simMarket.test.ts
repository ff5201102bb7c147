import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { seededRandom } from "./random";
import { createSimMarketHub, type SimMarketHub } from "./simMarket";
import type { CandleMessage } from "./types";

// A minute start plus a few seconds, so the first ticks stay inside one candle.
const T0 = Date.UTC(2024, 0, 2, 10, 0, 5);

let clock = T0;
const hubs: SimMarketHub[] = [];
function hub(random: () => number): SimMarketHub {
  const h = createSimMarketHub({ random, now: () => clock });
  hubs.push(h);
  return h;
}
/** Moves the clock to `at` and lets the market's 1 s timer fire once. */
function tickAt(at: number): void {
  clock = at;
  vi.advanceTimersByTime(1000);
}

beforeEach(() => {
  vi.useFakeTimers();
  clock = T0;
});
afterEach(() => {
  for (const h of hubs.splice(0)) h.dispose();
  vi.useRealTimers();
});

// 0.25 never triggers a natural spike, and v = 0.25 makes the Box–Muller draw cos(π/2) ≈ 0: pure drift.
const noNoise = () => 0.25;

describe("simulated market", () => {
  it("never lets the price fall below 0.3 × the start price, in history or live", () => {
    // Every draw is a downward spike on a Crash market.
    const h = hub(() => 0.0001);
    const prices: number[] = [];
    h.subscribeSimTicks("CRASH300N", (p) => prices.push(p));
    const candles = h.simMarkets.get("CRASH300N")?.historyMsg.candles ?? [];
    expect(candles.length).toBe(200);
    for (const c of candles) expect(Number(c.low)).toBeGreaterThanOrEqual(324);
    for (let i = 1; i <= 20; i++) tickAt(T0 + i * 1000);
    expect(prices.length).toBe(21);
    expect(Math.min(...prices)).toBe(324);
  });

  it("continues live ticks from the last history close and opens the first candle there", () => {
    const h = hub(seededRandom(11));
    const ticks: Array<[number, number, number]> = [];
    h.subscribeSimTicks("BOOM500", (p, at, seq) => ticks.push([p, at, seq]));
    const candles = h.simMarkets.get("BOOM500")?.historyMsg.candles ?? [];
    const last = candles[candles.length - 1];
    const first = candles[0];
    expect(last?.epoch).toBe(Math.floor(T0 / 60_000) * 60 - 60);
    expect(first?.epoch).toBe(Math.floor(T0 / 60_000) * 60 - 200 * 60);
    expect(first?.open).toBe("2920.000");
    for (const c of candles) expect(c.close).toMatch(/^\d+\.\d{3}$/);
    // Immediately on joining, before any timer tick.
    expect(ticks).toEqual([[Number(last?.close), T0, 0]]);
    // Candles chain: each opens at the previous close.
    for (let i = 1; i < candles.length; i++) expect(candles[i]?.open).toBe(candles[i - 1]?.close);

    const msgs: CandleMessage[] = [];
    h.subscribeSimCandles("BOOM500", 60, (m) => msgs.push(m));
    tickAt(T0 + 1000);
    const ohlc = msgs[msgs.length - 1]?.ohlc;
    expect(ohlc?.open_time).toBe(String(Math.floor(T0 / 60_000) * 60));
    expect(Number(ohlc?.open)).toBe(Number(last?.close));
    expect(ticks[1]?.[2]).toBe(1);
  });

  it("is repeatable from the same seed", () => {
    const a = hub(seededRandom(5));
    const b = hub(seededRandom(5));
    a.subscribeSimTicks("CRASH500", () => {});
    b.subscribeSimTicks("CRASH500", () => {});
    expect(a.simMarkets.get("CRASH500")?.historyMsg).toEqual(b.simMarkets.get("CRASH500")?.historyMsg);
  });

  it.each([
    { symbol: "CRASH500", direction: "up" as const, lo: 10, hi: 35 },
    { symbol: "BOOM1000", direction: "down" as const, lo: 20, hi: 80 },
    { symbol: "BOOM300N", direction: "down" as const, lo: 4, hi: 18 },
  ])("carries a forced $direction spike on $symbol within its size range", ({ symbol, direction, lo, hi }) => {
    for (const sizeDraw of [0, 0.5, 0.999999]) {
      // Quiet draws while the history is generated, then the spike's size draw.
      const queued: number[] = [];
      const h = hub(() => queued.shift() ?? 0.25);
      h.subscribeSimTicks(symbol, () => {});
      const start = h.getSimLatestPrice(symbol) ?? NaN;
      h.forceSimSpike(symbol, direction === "up" ? "down" : "up");
      h.forceSimSpike(symbol, direction); // the later call wins
      queued.push(sizeDraw);
      tickAt(clock + 1000);
      const after = h.getSimLatestPrice(symbol) ?? NaN;
      const move = direction === "up" ? after - start : start - after;
      expect(move).toBeCloseTo(lo + sizeDraw * (hi - lo), 2);
      // Prices are rounded to 3 decimals after the step, so the bounds hold to that precision.
      expect(move).toBeGreaterThanOrEqual(lo - 0.0005);
      expect(move).toBeLessThanOrEqual(hi + 0.0005);
    }
  });

  it("ignores forced spikes and price queries for markets not created", () => {
    const h = hub(noNoise);
    h.forceSimSpike("CRASH500", "up");
    expect(h.getSimLatestPrice("CRASH500")).toBeUndefined();
    expect(h.simMarkets.size).toBe(0);
  });

  it.each([
    { elapsed: 1000, share: 1 / 45 },
    { elapsed: 22_500, share: 0.5 },
    { elapsed: 45_000, share: 1 },
    { elapsed: 90_000, share: 1 },
  ])("ramps the drift back in after a spike ($elapsed ms: $share of it)", ({ elapsed, share }) => {
    const h = hub(noNoise);
    h.subscribeSimTicks("CRASH1000", () => {});
    h.forceSimSpike("CRASH1000", "down");
    const spikeAt = T0 + 1000;
    tickAt(spikeAt);
    const afterSpike = h.getSimLatestPrice("CRASH1000") ?? NaN;
    tickAt(spikeAt + elapsed);
    const moved = (h.getSimLatestPrice("CRASH1000") ?? NaN) - afterSpike;
    expect(moved).toBeCloseTo(0.028 * share, 3);
  });

  it("applies the full drift before any spike", () => {
    const h = hub(noNoise);
    const prices: number[] = [];
    h.subscribeSimTicks("CRASH1000", (p) => prices.push(p));
    tickAt(T0 + 1000);
    expect((prices[1] ?? NaN) - (prices[0] ?? NaN)).toBeCloseTo(0.028, 3);
  });

  it("gives a candle listener the history, then the newest 60 s update, whatever granularity it asked", () => {
    const h = hub(seededRandom(3));
    const early: CandleMessage[] = [];
    const loading: boolean[] = [];
    h.subscribeSimCandles(
      "CRASH500",
      300,
      (m) => early.push(m),
      (l) => loading.push(l),
    );
    expect(early).toHaveLength(1);
    expect(early[0]?.candles).toHaveLength(200);
    expect(loading).toEqual([false]);

    tickAt(T0 + 1000);
    tickAt(T0 + 2000);
    expect(early).toHaveLength(3);
    expect(early[2]?.ohlc?.granularity).toBe(60);
    expect(early[2]?.ohlc?.symbol).toBe("CRASH500");

    const late: CandleMessage[] = [];
    const release = h.subscribeSimCandles(
      "CRASH500",
      60,
      (m) => late.push(m),
      (l) => loading.push(l),
    );
    expect(late[0]).toBe(early[0]);
    expect(late[1]).toBe(early[2]);
    expect(loading).toEqual([false, false, false]);

    release();
    tickAt(T0 + 3000);
    expect(late).toHaveLength(2);
    expect(early).toHaveLength(4);
  });

  it("starts a new forming candle when the minute turns", () => {
    const h = hub(noNoise);
    const msgs: CandleMessage[] = [];
    h.subscribeSimCandles("BOOM500", 60, (m) => msgs.push(m));
    const nextMinute = Math.floor(T0 / 60_000) * 60_000 + 60_000;
    tickAt(nextMinute - 1000);
    tickAt(nextMinute + 1000);
    const before = msgs[1]?.ohlc;
    const after = msgs[2]?.ohlc;
    expect(Number(after?.open_time)).toBe(Number(before?.open_time) + 60);
    expect(after?.open).toBe(after?.close);
    expect(after?.high).toBe(after?.low);
  });

  it("uses the Crash 1000 parameters for an unknown code", () => {
    const h = hub(noNoise);
    h.subscribeSimTicks("XYZ", () => {});
    expect(h.simMarkets.get("XYZ")?.historyMsg.candles[0]?.open).toBe("5800.000");
  });
});
