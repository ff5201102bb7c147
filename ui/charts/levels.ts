// Automatic support and resistance: pivot highs and lows clustered by price, the two busiest
// clusters of each kind, and the Fibonacci span of the recent high and low with its levels.

export interface Bar {
  timestamp: number;
  open: number;
  high: number;
  low: number;
  close: number;
}

export interface Pivot {
  price: number;
  index: number;
  time: number;
}

export interface Cluster {
  /** Mean price of the members. */
  price: number;
  touches: number;
  members: Pivot[];
}

export interface SpanPoint {
  index: number;
  time: number;
  price: number;
}

export interface FibSpan {
  from: SpanPoint;
  to: SpanPoint;
}

export interface FoundLevels {
  resistance: Cluster[];
  support: Cluster[];
  fib: FibSpan | null;
}

export interface LevelOptions {
  pivotN?: number;
  tolerancePct?: number;
  fibWindow?: number;
}

export const DEFAULT_LEVEL_OPTIONS: Required<LevelOptions> = { pivotN: 3, tolerancePct: 0.0015, fibWindow: 80 };
const KEEP_CLUSTERS = 2;

function isPivot(
  bars: readonly Bar[],
  i: number,
  n: number,
  pick: (b: Bar) => number,
  beats: (a: number, b: number) => boolean,
): boolean {
  const here = pick(bars[i] as Bar);
  for (let j = i - n; j <= i + n; j += 1) {
    if (j !== i && !beats(here, pick(bars[j] as Bar))) return false;
  }
  return true;
}

/** Groups pivots by price: ascending, each joins the first cluster within tolerance of its mean. */
export function clusterPivots(pivots: readonly Pivot[], tolerancePct: number): Cluster[] {
  const clusters: Cluster[] = [];
  for (const p of [...pivots].sort((a, b) => a.price - b.price)) {
    const home = clusters.find((c) => Math.abs(p.price - c.price) / c.price <= tolerancePct);
    if (home) {
      home.members.push(p);
      home.touches = home.members.length;
      home.price = home.members.reduce((sum, m) => sum + m.price, 0) / home.members.length;
    } else {
      clusters.push({ price: p.price, touches: 1, members: [p] });
    }
  }
  // Array sort is stable: equal counts keep the ascending price order.
  return clusters.sort((a, b) => b.touches - a.touches);
}

function fibSpan(bars: readonly Bar[], window: number): FibSpan | null {
  const start = Math.max(0, bars.length - window);
  let hi = start;
  let lo = start;
  for (let i = start; i < bars.length; i += 1) {
    const bar = bars[i] as Bar;
    if (bar.high > (bars[hi] as Bar).high) hi = i;
    if (bar.low < (bars[lo] as Bar).low) lo = i;
  }
  const high = bars[hi] as Bar;
  const low = bars[lo] as Bar;
  if (!(high.high > low.low)) return null;
  const hiPoint = { index: hi, time: high.timestamp, price: high.high };
  const loPoint = { index: lo, time: low.timestamp, price: low.low };
  return hi <= lo ? { from: hiPoint, to: loPoint } : { from: loPoint, to: hiPoint };
}

export function findLevels(bars: readonly Bar[], options: LevelOptions = {}): FoundLevels {
  const { pivotN, tolerancePct, fibWindow } = { ...DEFAULT_LEVEL_OPTIONS, ...options };
  if (bars.length < 2 * pivotN + 1) return { resistance: [], support: [], fib: null };
  const highs: Pivot[] = [];
  const lows: Pivot[] = [];
  for (let i = pivotN; i <= bars.length - pivotN - 1; i += 1) {
    const bar = bars[i] as Bar;
    if (
      isPivot(
        bars,
        i,
        pivotN,
        (b) => b.high,
        (a, b) => b < a,
      )
    )
      highs.push({ price: bar.high, index: i, time: bar.timestamp });
    if (
      isPivot(
        bars,
        i,
        pivotN,
        (b) => b.low,
        (a, b) => b > a,
      )
    )
      lows.push({ price: bar.low, index: i, time: bar.timestamp });
  }
  return {
    resistance: clusterPivots(highs, tolerancePct).slice(0, KEEP_CLUSTERS),
    support: clusterPivots(lows, tolerancePct).slice(0, KEEP_CLUSTERS),
    fib: fibSpan(bars, fibWindow),
  };
}

/** The retracement ratios the chart kit draws for a Fibonacci line, first point (1) to second (0). */
export const FIB_RATIOS: readonly number[] = [1, 0.786, 0.618, 0.5, 0.382, 0.236, 0];

export interface FibLevel {
  ratio: number;
  price: number;
}

/** The price of each retracement level of a span: the second point's price plus the ratio of the move back to the first. */
export function fibonacciLevels(span: FibSpan): FibLevel[] {
  const move = span.from.price - span.to.price;
  return FIB_RATIOS.map((ratio) => ({ ratio, price: span.to.price + move * ratio }));
}
