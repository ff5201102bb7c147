// The setup detector the Setup Hunter strategy runs on: one tracker per watched market, fed one
// closed candle at a time, looking for a pullback against the slow drift while the drift trend
// holds (smoothed moving averages, Wilder's RSI, the average candle range), then following the
// entered position to its stop, its target or a time-out. Pure: no feeds, no timers, no engine.
import type { BotParams, ParamValue } from "./botTypes";
import type {
  Candle,
  Direction,
  EntryEvent,
  ResolvedEvent,
  Resolution,
  SetupConfig,
  SetupDetector,
  SetupEvent,
  SetupPhase,
  SetupTrackerLike,
} from "./setupTypes";
import type { CandleListener, CandleMessage, PriceValue } from "../market/types";

export const DEFAULT_SETUP_CONFIG: Readonly<SetupConfig> = Object.freeze({
  maPeriods: [21, 50, 200] as const,
  rsiPeriod: 14,
  rsiOversold: 30,
  rsiOverbought: 70,
  stopBufferPoints: 10,
  targetRangeMultiple: 1.5,
  partialTargetFraction: 0.5,
  invalidationCandles: 5,
  rangeLookback: 14,
  granularitySeconds: 60,
});

/** Price of one point on every Boom and Crash market (and on any other). */
export const POINT_SIZE = 0.001;

export function pointSize(symbolCode: string): number {
  void symbolCode;
  return POINT_SIZE;
}

/** A number from a parameter value: numbers as they are, decimal text converted; anything else none. */
function numberOf(value: ParamValue | undefined): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const n = Number(value.trim());
  return Number.isFinite(n) ? n : undefined;
}

function positiveWhole(value: ParamValue | undefined): number | undefined {
  const n = numberOf(value);
  return n !== undefined && Number.isInteger(n) && n >= 1 ? n : undefined;
}

/** The defaults, overridden by the parameters that carry a usable value for a key. */
export function setupConfig(given: BotParams | undefined): SetupConfig {
  const params: BotParams = given ?? {};
  const d = DEFAULT_SETUP_CONFIG;
  return {
    maPeriods: d.maPeriods,
    rsiPeriod: d.rsiPeriod,
    rsiOversold: numberOf(params.rsiOversold) ?? d.rsiOversold,
    rsiOverbought: numberOf(params.rsiOverbought) ?? d.rsiOverbought,
    stopBufferPoints: numberOf(params.stopBufferPoints) ?? d.stopBufferPoints,
    targetRangeMultiple: numberOf(params.targetRangeMultiple) ?? d.targetRangeMultiple,
    partialTargetFraction: numberOf(params.partialTargetFraction) ?? d.partialTargetFraction,
    invalidationCandles: d.invalidationCandles,
    // An average over no candles, or over a fraction of one, has no meaning.
    rangeLookback: positiveWhole(params.rangeLookback) ?? d.rangeLookback,
    // 0 stands for "not set" in catalogue entries.
    granularitySeconds: positiveWhole(params.granularitySeconds) ?? d.granularitySeconds,
  };
}

/** Smoothed moving average: the plain mean of the first n inputs, then value + (x − value) ÷ n. */
export class SmoothedAverage {
  value: number | null = null;
  private count = 0;
  private sum = 0;

  constructor(readonly period: number) {}

  push(x: number): number | null {
    if (this.value !== null) {
      this.value += (x - this.value) / this.period;
      return this.value;
    }
    this.count += 1;
    this.sum += x;
    if (this.count === this.period) this.value = this.sum / this.period;
    return this.value;
  }
}

/** Wilder's RSI on closes: plain means of the first n gains and losses, then Wilder smoothing. */
export class WilderRsi {
  value: number | null = null;
  private previous: number | null = null;
  private changes = 0;
  private avgGain = 0;
  private avgLoss = 0;

  constructor(readonly period: number) {}

  push(close: number): number | null {
    const previous = this.previous;
    this.previous = close;
    if (previous === null) return null;
    const d = close - previous;
    const gain = Math.max(d, 0);
    const loss = Math.max(-d, 0);
    const n = this.period;
    this.changes += 1;
    if (this.changes < n) {
      this.avgGain += gain;
      this.avgLoss += loss;
      return null;
    }
    if (this.changes === n) {
      this.avgGain = (this.avgGain + gain) / n;
      this.avgLoss = (this.avgLoss + loss) / n;
    } else {
      this.avgGain = (this.avgGain * (n - 1) + gain) / n;
      this.avgLoss = (this.avgLoss * (n - 1) + loss) / n;
    }
    this.value = this.avgLoss === 0 ? 100 : 100 - 100 / (1 + this.avgGain / this.avgLoss);
    return this.value;
  }
}

/** Mean of the last n candle ranges (high − low); none until n are held. Constant time per candle. */
export class AverageRange {
  value: number | null = null;
  private readonly ranges: number[] = [];
  private next = 0;
  private sum = 0;

  constructor(readonly length: number) {}

  push(candle: Pick<Candle, "high" | "low">): number | null {
    const r = candle.high - candle.low;
    if (this.ranges.length < this.length) {
      this.ranges.push(r);
      this.sum += r;
    } else {
      this.sum += r - (this.ranges[this.next] ?? 0);
      this.ranges[this.next] = r;
      this.next = (this.next + 1) % this.length;
    }
    if (this.ranges.length === this.length) this.value = this.sum / this.length;
    return this.value;
  }
}

export interface PendingSetup {
  triggerEpoch: number;
  triggerCandle: Candle;
}

export interface OpenPosition {
  direction: Direction;
  entryPrice: number;
  stopPrice: number;
  targetFull: number;
  targetPartial: number;
  candlesSinceEntry: number;
  partialTargetTouched: boolean;
}

/** The detector's state for one market. */
export class SetupTracker implements SetupTrackerLike {
  readonly smma21: SmoothedAverage;
  readonly smma50: SmoothedAverage;
  readonly smma200: SmoothedAverage;
  readonly rsi: WilderRsi;
  readonly range: AverageRange;
  phase: SetupPhase = "watching";
  pendingSetup: PendingSetup | null = null;
  openPosition: OpenPosition | null = null;

  constructor(
    readonly symbolCode: string,
    readonly config: SetupConfig,
  ) {
    const [fast, middle, slow] = config.maPeriods;
    this.smma21 = new SmoothedAverage(fast);
    this.smma50 = new SmoothedAverage(middle);
    this.smma200 = new SmoothedAverage(slow);
    this.rsi = new WilderRsi(config.rsiPeriod);
    this.range = new AverageRange(config.rangeLookback);
  }
}

export function createSetupTracker(symbolCode: string, params: BotParams | undefined): SetupTracker {
  return new SetupTracker(symbolCode, setupConfig(params));
}

interface Indicators {
  fast: number;
  middle: number;
  slow: number;
  rsi: number;
  range: number;
}

function feed(t: SetupTracker, c: Candle): Indicators | null {
  const fast = t.smma21.push(c.close);
  const middle = t.smma50.push(c.close);
  const slow = t.smma200.push(c.close);
  const rsi = t.rsi.push(c.close);
  const range = t.range.push(c);
  if (fast === null || middle === null || slow === null || rsi === null || range === null) return null;
  return { fast, middle, slow, rsi, range };
}

function triggers(c: Candle, direction: Direction, v: Indicators, config: SetupConfig): boolean {
  if (direction === "up") {
    const trend = v.fast < v.slow && v.middle < v.slow;
    return trend && (c.low <= v.fast || c.low <= v.middle) && v.rsi <= config.rsiOversold;
  }
  const trend = v.fast > v.slow && v.middle > v.slow;
  return trend && (c.high >= v.fast || c.high >= v.middle) && v.rsi >= config.rsiOverbought;
}

function confirms(c: Candle, direction: Direction, fast: number): boolean {
  return direction === "up" ? c.close > c.open && c.close > fast : c.close < c.open && c.close < fast;
}

function enter(t: SetupTracker, pending: PendingSetup, c: Candle, direction: Direction, range: number): EntryEvent {
  const { config } = t;
  const sign = direction === "up" ? 1 : -1;
  const entryPrice = c.close;
  const reach = config.targetRangeMultiple * range;
  const buffer = config.stopBufferPoints * pointSize(t.symbolCode);
  const stopPrice = direction === "up" ? pending.triggerCandle.low - buffer : pending.triggerCandle.high + buffer;
  const targetFull = entryPrice + sign * reach;
  t.phase = "confirmed";
  t.pendingSetup = null;
  t.openPosition = {
    direction,
    entryPrice,
    stopPrice,
    targetFull,
    targetPartial: entryPrice + sign * reach * config.partialTargetFraction,
    candlesSinceEntry: 0,
    partialTargetTouched: false,
  };
  return {
    type: "entry",
    symbol: t.symbolCode,
    direction,
    entryPrice,
    stopLevel: stopPrice,
    tpLevel: targetFull,
    triggerEpoch: pending.triggerEpoch,
  };
}

function watchAgain(t: SetupTracker): void {
  t.phase = "watching";
  t.pendingSetup = null;
  t.openPosition = null;
}

function resolve(t: SetupTracker, p: OpenPosition, resolution: Resolution, resolvedPrice: number): ResolvedEvent {
  watchAgain(t);
  return {
    type: "resolved",
    symbol: t.symbolCode,
    direction: p.direction,
    resolution,
    resolvedPrice,
    pointsResult: p.direction === "up" ? resolvedPrice - p.entryPrice : p.entryPrice - resolvedPrice,
  };
}

/** Follows the open position one candle on; the first of stop, full target and time-out wins. */
function follow(t: SetupTracker, p: OpenPosition, c: Candle): ResolvedEvent | null {
  const up = p.direction === "up";
  p.candlesSinceEntry += 1;
  if (up ? c.low <= p.stopPrice : c.high >= p.stopPrice) return resolve(t, p, "stopped_out", p.stopPrice);
  if (up ? c.high >= p.targetFull : c.low <= p.targetFull) return resolve(t, p, "target_hit", p.targetFull);
  if (up ? c.high >= p.targetPartial : c.low <= p.targetPartial) p.partialTargetTouched = true;
  if (p.candlesSinceEntry >= t.config.invalidationCandles && !p.partialTargetTouched)
    return resolve(t, p, "timed_out_no_move", c.close);
  return null;
}

function asTracker(tracker: SetupTrackerLike): SetupTracker {
  if (!(tracker instanceof SetupTracker)) throw new TypeError("Not a tracker of the setup detector");
  return tracker;
}

/** One closed candle on: at most one phase change, and the events it produced (usually none). */
export function advanceSetup(tracker: SetupTrackerLike, candle: Candle, direction: Direction): SetupEvent[] {
  const t = asTracker(tracker);
  const v = feed(t, candle);
  if (v === null) return [];
  switch (t.phase) {
    case "watching":
      if (triggers(candle, direction, v, t.config)) {
        t.phase = "triggered";
        t.pendingSetup = { triggerEpoch: candle.epoch, triggerCandle: candle };
      }
      return [];
    case "triggered": {
      const pending = t.pendingSetup;
      if (pending === null || !confirms(candle, direction, v.fast)) {
        watchAgain(t);
        return [];
      }
      return [enter(t, pending, candle, direction, v.range)];
    }
    case "confirmed": {
      const position = t.openPosition;
      if (position === null) {
        watchAgain(t);
        return [];
      }
      const resolved = follow(t, position, candle);
      return resolved === null ? [] : [resolved];
    }
  }
}

function priceOf(value: PriceValue | undefined): number {
  return typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
}

function candleOf(
  epoch: unknown,
  fields: { open: PriceValue; high: PriceValue; low: PriceValue; close: PriceValue },
): Candle | null {
  const candle: Candle = {
    epoch: priceOf(epoch as PriceValue),
    open: priceOf(fields.open),
    high: priceOf(fields.high),
    low: priceOf(fields.low),
    close: priceOf(fields.close),
  };
  return Object.values(candle).every(Number.isFinite) ? candle : null;
}

function historyOf(msg: CandleMessage): Candle[] {
  const candles: Candle[] = [];
  for (const raw of msg.candles ?? []) {
    const candle = candleOf(raw.epoch, raw);
    if (candle !== null) candles.push(candle);
  }
  return candles;
}

/**
 * Turns a candle feed's messages into closed candles. A history passes on all but its last candle,
 * which becomes the forming one; a candle closes when the first update of a later candle arrives,
 * with the values of its last update. The feed sends a fresh history after every reconnect, so a
 * candle is passed on only when it is newer than the last one passed on: replayed candles never
 * reach the tracker twice, and a forming candle that closed while the feed was away is passed once,
 * with the history's (final) values rather than the ones last seen. If the history does not reach
 * back to that candle, it is dropped: its values stopped at the disconnect.
 */
export function createCandleCloser(onClosed: (candle: Candle) => void): CandleListener {
  let lastPassed = -Infinity;
  let forming: Candle | null = null;

  const pass = (candle: Candle): void => {
    if (candle.epoch <= lastPassed) return;
    lastPassed = candle.epoch;
    onClosed(candle);
  };

  const onHistory = (history: Candle[]): void => {
    const last = history[history.length - 1];
    if (last === undefined) return;
    for (const candle of history.slice(0, -1)) pass(candle);
    // The held candle stays forming only when the history is older than it; the history's own
    // forming candle replaces it otherwise (same candle, newer values; or a later one).
    if (forming === null || last.epoch >= forming.epoch) forming = last.epoch > lastPassed ? last : null;
  };

  const onUpdate = (candle: Candle): void => {
    // Late updates of a candle already passed on, or older than the one forming, change nothing.
    if (candle.epoch <= lastPassed || (forming !== null && candle.epoch < forming.epoch)) return;
    if (forming !== null && forming.epoch !== candle.epoch) pass(forming);
    forming = candle;
  };

  return (msg) => {
    if (Array.isArray(msg.candles)) onHistory(historyOf(msg));
    else if (msg.ohlc) {
      const candle = candleOf(msg.ohlc.open_time, msg.ohlc);
      if (candle !== null) onUpdate(candle);
    }
  };
}

export const setupDetector: SetupDetector = {
  setupConfig,
  createSetupTracker,
  advanceSetup,
  createCandleCloser,
};
