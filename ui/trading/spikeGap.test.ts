import { describe, expect, it } from "vitest";
import { EMPTY_SPIKE_GAP, SPIKE_GAPS_KEPT, fallbackSpikeGap, spikeGapEstimate, withTick, type SpikeGapState } from "./spikeGap";

function follow(prices: readonly number[], from: SpikeGapState = EMPTY_SPIKE_GAP): SpikeGapState {
  return prices.reduce(withTick, from);
}

/** A Boom market drifting down a point a tick from `start`, with an upward spike of `jump` after every `every` ticks. */
function boomTicks(start: number, spikes: number, every: number, jump: number): number[] {
  const prices: number[] = [];
  let price = start;
  for (let s = 0; s < spikes; s += 1) {
    for (let t = 0; t < every; t += 1) {
      price -= 1;
      prices.push(price);
    }
    price += jump;
    prices.push(price);
  }
  return prices;
}

describe("spike gap estimate", () => {
  it.each([
    ["BOOM300N", 100],
    ["CRASH300N", 100],
    ["BOOM500", 180],
    ["CRASH500", 180],
    ["BOOM1000", 300],
    ["CRASH1000", 300],
    ["R_100", 150],
  ])("falls back to %s's %s points, marked an estimate, before any spike", (code, points) => {
    expect(fallbackSpikeGap(code)).toBe(points);
    expect(spikeGapEstimate(EMPTY_SPIKE_GAP, code)).toEqual({ points, estimate: true });
  });

  it("counts only moves of more than 0.5 % from the tick before as spikes", () => {
    // 10000 → 10050 is exactly 0.5 %: not a spike; 10050 → 10101 is just above.
    const state = follow([10000, 10050, 10101]);
    expect(state.lastSpikePrice).toBe(10101);
    expect(state.gaps).toEqual([]);
  });

  it("measures the distance between consecutive spike ticks, in either direction", () => {
    const state = follow([10000, 10100, 10095, 10090, 9890, 9895, 9990]);
    // Spike ticks 10100 (+1 %), 9890 (-2 %) and 9990 (+0.96 %); the small moves between them are not spikes.
    expect(state.gaps).toEqual([210, 100]);
  });

  it("keeps the fallback until the third gap, then takes the mean", () => {
    // Spike ticks at 5100, 5200, 5300, 5400: the first has no gap, the next three give 100 each.
    const ticks = boomTicks(5000, 4, 50, 150);
    const afterTwoGaps = follow(ticks.slice(0, 153));
    expect(afterTwoGaps.gaps).toHaveLength(2);
    expect(spikeGapEstimate(afterTwoGaps, "BOOM500")).toEqual({ points: 180, estimate: true });

    const afterThree = follow(ticks);
    expect(afterThree.gaps).toEqual([100, 100, 100]);
    expect(spikeGapEstimate(afterThree, "BOOM500")).toEqual({ points: 100, estimate: false });
  });

  it("keeps only the last 20 gaps", () => {
    // Gaps grow by one each spike, so the kept window's mean shows which were dropped.
    let state = follow([10000]);
    let price = 10000;
    for (let i = 0; i <= 25; i += 1) {
      price += 100 + i;
      state = withTick(state, price);
    }
    expect(state.gaps).toHaveLength(SPIKE_GAPS_KEPT);
    expect(state.gaps[0]).toBe(106);
    expect(spikeGapEstimate(state, "BOOM500").points).toBe(115.5);
  });

  it("ignores ticks without a usable price", () => {
    const state = follow([10000]);
    expect(follow([Number.NaN, 0, -5], state)).toBe(state);
  });
});
