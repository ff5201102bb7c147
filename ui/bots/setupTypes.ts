// The shapes of the setup detector that the Setup Hunter strategy runs on: candles, settings, the
// per-market tracker and the events one closed candle can produce.
import type { BotParams } from "./botTypes";
import type { CandleListener } from "../market/types";

export type Direction = "up" | "down";

export interface Candle {
  /** Seconds since the epoch. */
  epoch: number;
  open: number;
  high: number;
  low: number;
  close: number;
}

export interface SetupConfig {
  maPeriods: readonly [number, number, number];
  rsiPeriod: number;
  rsiOversold: number;
  rsiOverbought: number;
  stopBufferPoints: number;
  targetRangeMultiple: number;
  partialTargetFraction: number;
  invalidationCandles: number;
  rangeLookback: number;
  granularitySeconds: number;
}

export interface EntryEvent {
  type: "entry";
  symbol: string;
  direction: Direction;
  entryPrice: number;
  stopLevel: number;
  tpLevel: number;
  triggerEpoch: number;
}

export type Resolution = "stopped_out" | "target_hit" | "timed_out_no_move";

export interface ResolvedEvent {
  type: "resolved";
  symbol: string;
  direction: Direction;
  resolution: Resolution;
  resolvedPrice: number;
  pointsResult: number;
}

export type SetupEvent = EntryEvent | ResolvedEvent;

export type SetupPhase = "watching" | "triggered" | "confirmed";

/** The detector module's functions, as the engine uses them. */
export interface SetupDetector {
  /** Settings: the defaults, overridden by the parameters that carry a key. */
  setupConfig(params: BotParams): SetupConfig;
  createSetupTracker(symbolCode: string, params: BotParams): SetupTrackerLike;
  advanceSetup(tracker: SetupTrackerLike, candle: Candle, direction: Direction): SetupEvent[];
  /** Turns candle-feed messages into closed candles; a replayed history passes on only newer candles. */
  createCandleCloser(onClosed: (candle: Candle) => void): CandleListener;
}

/** A tracker as the engine sees it; its inner state belongs to the detector. */
export interface SetupTrackerLike {
  readonly symbolCode: string;
  readonly phase: SetupPhase;
}
