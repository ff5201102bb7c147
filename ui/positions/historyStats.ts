// Figures of a period's closed trades: the equity curve (cumulative result in closing order), its
// largest fall from a high (the maximum drawdown), and the usual trade statistics. Each figure
// that has nothing to stand on is null (or, for a profit factor without losses, infinite) rather
// than a division by zero, so the screen can show "—" or "∞" instead of NaN.
import type { TradeRecord } from "../trading/types";

export interface EquityPoint {
  time: number;
  /** Cumulative result after this trade. */
  value: number;
  pl: number;
}

export interface Drawdown {
  /** The fall, a positive amount; 0 when the curve never fell. */
  amount: number;
  /** Index of the high in the points, -1 for the start of the period (a result of 0). */
  peakIndex: number;
  troughIndex: number;
}

export type ProfitFactor = number | "infinite" | null;

export interface HistoryStats {
  points: EquityPoint[];
  net: number;
  trades: number;
  wins: number;
  losses: number;
  /** Share of winning trades, 0 to 1; null without trades. */
  winRate: number | null;
  averageWin: number | null;
  /** Negative; null without losing trades. */
  averageLoss: number | null;
  grossProfit: number;
  /** Positive sum of the losses. */
  grossLoss: number;
  /** Gross profit ÷ gross loss; "infinite" with profits and no loss; null with neither. */
  profitFactor: ProfitFactor;
  /** The most negative result; null without losing trades. */
  largestLoss: number | null;
  maxDrawdown: Drawdown | null;
}

/** The curve in closing order; trades closing at the same moment keep the order they closed in. */
export function equityCurve(records: readonly Pick<TradeRecord, "closeTime" | "pl">[]): EquityPoint[] {
  // The history lists newest first; oldest first is its reverse, and the sort keeps that for ties.
  const ordered = [...records].reverse().sort((a, b) => a.closeTime - b.closeTime);
  let total = 0;
  return ordered.map((r) => {
    total += r.pl;
    return { time: r.closeTime, value: total, pl: r.pl };
  });
}

/** The largest fall from a high to a later low; the period starts as a high of 0. */
export function maxDrawdown(points: readonly EquityPoint[]): Drawdown | null {
  if (points.length === 0) return null;
  let peak = 0;
  let peakIndex = -1;
  let best: Drawdown = { amount: 0, peakIndex: -1, troughIndex: -1 };
  points.forEach((p, i) => {
    if (p.value > peak) {
      peak = p.value;
      peakIndex = i;
    }
    const fall = peak - p.value;
    if (fall > best.amount) best = { amount: fall, peakIndex, troughIndex: i };
  });
  return best;
}

export function historyStats(records: readonly Pick<TradeRecord, "closeTime" | "pl">[]): HistoryStats {
  const points = equityCurve(records);
  let wins = 0;
  let losses = 0;
  let grossProfit = 0;
  let grossLoss = 0;
  let largestLoss: number | null = null;
  for (const { pl } of points) {
    if (pl > 0) {
      wins += 1;
      grossProfit += pl;
    } else if (pl < 0) {
      losses += 1;
      grossLoss -= pl;
      if (largestLoss === null || pl < largestLoss) largestLoss = pl;
    }
  }
  const trades = points.length;
  let profitFactor: ProfitFactor = null;
  if (grossLoss > 0) profitFactor = grossProfit / grossLoss;
  else if (grossProfit > 0) profitFactor = "infinite";
  return {
    points,
    net: points.at(-1)?.value ?? 0,
    trades,
    wins,
    losses,
    winRate: trades > 0 ? wins / trades : null,
    averageWin: wins > 0 ? grossProfit / wins : null,
    averageLoss: losses > 0 ? -grossLoss / losses : null,
    grossProfit,
    grossLoss,
    profitFactor,
    largestLoss,
    maxDrawdown: maxDrawdown(points),
  };
}

const DASH = "—";

export function formatProfitFactor(pf: ProfitFactor): string {
  if (pf === null) return DASH;
  if (pf === "infinite") return "∞";
  return pf.toFixed(2);
}

export function formatWinRate(rate: number | null): string {
  return rate === null ? DASH : `${(rate * 100).toFixed(1)}%`;
}
