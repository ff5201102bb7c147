// Parameters of the generated Boom and Crash markets used by demo-role users.

export interface SimMarketParams {
  /** Price at which the generated history begins. */
  startPrice: number;
  /** Standard deviation of the per-tick noise, in price points. */
  tickVol: number;
  /** Per-tick drift in points: Crash markets climb between spikes, Boom markets sink. */
  drift: number;
  /** Probability of a natural spike on any one tick. */
  spikePct: number;
  /** Direction of natural spikes: true is downward. */
  down: boolean;
  /** Range of a spike's size in points: lower bound included, upper bound excluded. */
  spikePts: readonly [number, number];
}

export const SIM_MARKET_PARAMS: Readonly<Record<string, SimMarketParams>> = {
  CRASH300N: { startPrice: 1080, tickVol: 0.005, drift: 0.009, spikePct: 1 / 300, down: true, spikePts: [4, 18] },
  BOOM300N: { startPrice: 1080, tickVol: 0.005, drift: -0.009, spikePct: 1 / 300, down: false, spikePts: [4, 18] },
  CRASH500: { startPrice: 2920, tickVol: 0.009, drift: 0.016, spikePct: 1 / 500, down: true, spikePts: [10, 35] },
  BOOM500: { startPrice: 2920, tickVol: 0.009, drift: -0.016, spikePct: 1 / 500, down: false, spikePts: [10, 35] },
  CRASH1000: { startPrice: 5800, tickVol: 0.016, drift: 0.028, spikePct: 1 / 1000, down: true, spikePts: [20, 80] },
  BOOM1000: { startPrice: 5800, tickVol: 0.016, drift: -0.028, spikePct: 1 / 1000, down: false, spikePts: [20, 80] },
};

/** A code without a row of its own is generated like Crash 1000. */
export function simParamsFor(symbol: string): SimMarketParams {
  const row = SIM_MARKET_PARAMS[symbol] ?? SIM_MARKET_PARAMS.CRASH1000;
  if (!row) throw new Error("CRASH1000 parameters missing");
  return row;
}

export const SIM_HISTORY_CANDLES = 200;
export const SIM_TICK_MS = 1000;
export const SIM_CANDLE_SECONDS = 60;
export const SIM_TICKS_PER_HISTORY_CANDLE = 60;
export const SIM_DRIFT_RAMP_MS = 45_000;
