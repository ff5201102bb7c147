// How far a market's price usually travels between two spikes, from the live ticks. The trade
// panel sets it beside the room a trade has before it closes: a trade whose room is shorter than
// the usual gap is likely to close before the next spike comes.

/** A tick more than this fraction away from the one before it is a spike. */
export const SPIKE_MOVE_FRACTION = 0.005;
/** Only the latest gaps count, so the estimate follows the market's current pace. */
export const SPIKE_GAPS_KEPT = 20;
/** Below this many recorded gaps the market's fallback stands in. */
export const SPIKE_GAPS_NEEDED = 3;

const FALLBACK_GAP: Readonly<Record<string, number>> = {
  BOOM300N: 100,
  CRASH300N: 100,
  BOOM500: 180,
  CRASH500: 180,
  BOOM1000: 300,
  CRASH1000: 300,
};
const OTHER_FALLBACK_GAP = 150;

/** The gap assumed for a market until enough spikes have been seen. */
export function fallbackSpikeGap(marketCode: string): number {
  return FALLBACK_GAP[marketCode] ?? OTHER_FALLBACK_GAP;
}

export interface SpikeGapState {
  /** The last tick's price. */
  lastPrice: number | null;
  /** The last spike tick's price. */
  lastSpikePrice: number | null;
  /** Price distances between consecutive spike ticks, oldest first. */
  gaps: readonly number[];
}

export interface SpikeGapEstimate {
  /** Points between spikes. */
  points: number;
  /** True while the market's fallback stands in for measured gaps. */
  estimate: boolean;
}

/** Where a market's following starts, and restarts on every market change. */
export const EMPTY_SPIKE_GAP: SpikeGapState = Object.freeze({ lastPrice: null, lastSpikePrice: null, gaps: [] });

/** The state after one more tick; ticks without a usable price leave it as it was. */
export function withTick(state: SpikeGapState, price: number): SpikeGapState {
  if (!Number.isFinite(price) || price <= 0) return state;
  const previous = state.lastPrice;
  const spike = previous !== null && Math.abs(price - previous) / previous > SPIKE_MOVE_FRACTION;
  if (!spike) return { ...state, lastPrice: price };
  const gaps =
    state.lastSpikePrice === null ? state.gaps : [...state.gaps, Math.abs(price - state.lastSpikePrice)].slice(-SPIKE_GAPS_KEPT);
  return { lastPrice: price, lastSpikePrice: price, gaps };
}

/** The mean of the recorded gaps, or the market's fallback (marked an estimate) while there are too few. */
export function spikeGapEstimate(state: SpikeGapState, marketCode: string): SpikeGapEstimate {
  if (state.gaps.length < SPIKE_GAPS_NEEDED) return { points: fallbackSpikeGap(marketCode), estimate: true };
  const sum = state.gaps.reduce((total, gap) => total + gap, 0);
  return { points: sum / state.gaps.length, estimate: false };
}
