// What the trade screen draws on and under its chart: the price levels of the selected market's
// live trades, and the running session's progress between its loss limit and its target.
import type { Level } from "../market/types";
import { formatMoney } from "./money";

/** The parts of a manual trade the chart reads. */
export interface LevelTrade {
  symbolCode: string;
  live: boolean;
  entryPrice?: number | null;
  tpPrice?: number | null;
  slPrice?: number | null;
}

export const ENTRY_LEVEL_COLOR = "#7c93c9";
export const TAKE_PROFIT_LEVEL_COLOR = "#2ecc71";
export const STOP_LOSS_LEVEL_COLOR = "#e74c3c";

const LEVEL_KINDS = [
  { field: "entryPrice", label: "Entry", color: ENTRY_LEVEL_COLOR },
  { field: "tpPrice", label: "Take Profit", color: TAKE_PROFIT_LEVEL_COLOR },
  { field: "slPrice", label: "Stop Loss", color: STOP_LOSS_LEVEL_COLOR },
] as const;

/**
 * Entry, take-profit and stop-loss levels of the market's live trades. A batch opens many trades
 * at the same prices, so a level is drawn once per label and price; unknown prices (restored
 * trades) draw nothing.
 */
export function tradeLevels(trades: readonly LevelTrade[], marketCode: string): Level[] {
  const levels = new Map<string, Level>();
  for (const trade of trades) {
    if (trade.symbolCode !== marketCode || !trade.live) continue;
    for (const kind of LEVEL_KINDS) {
      const price = trade[kind.field];
      if (typeof price !== "number" || !Number.isFinite(price)) continue;
      const id = `lvl-${kind.label}:${price}`;
      if (!levels.has(id)) levels.set(id, { id, price, color: kind.color, label: kind.label });
    }
  }
  return [...levels.values()];
}

/** Profit or loss, for the colour of a figure (the stylesheet gives profits the buy colour). */
export type Tone = "profit" | "loss";

export function toneOf(amount: number): Tone {
  return amount >= 0 ? "profit" : "loss";
}

export const MARKER_MIN_PERCENT = 2;
export const MARKER_MAX_PERCENT = 98;

export interface SessionProgress {
  /** Width of the loss part, in percent of the bar; the profit part takes the rest. */
  lossPercent: number;
  /** Where the marker stands, in percent of the bar, kept off the very edges. */
  markerPercent: number;
  tone: Tone;
  /** "-$150.00" */
  leftLabel: string;
  /** The running result, "-$3.20" */
  middleLabel: string;
  /** "+$100.00", or "no target" */
  rightLabel: string;
}

/**
 * The bar of a running session with result `pl`, between `-limit` on the left and `+target` on
 * the right; null when the session has neither.
 */
export function sessionProgress(pl: number, target: number, limit: number): SessionProgress | null {
  const t = target > 0 ? target : 0;
  const l = limit > 0 ? limit : 0;
  if (t === 0 && l === 0) return null;
  const range = t + l;
  const marker = (l / range + pl / range) * 100;
  return {
    lossPercent: (l / range) * 100,
    markerPercent: Math.min(MARKER_MAX_PERCENT, Math.max(MARKER_MIN_PERCENT, marker)),
    tone: toneOf(pl),
    leftLabel: `-${formatMoney(l)}`,
    middleLabel: formatMoney(pl),
    rightLabel: t > 0 ? `+${formatMoney(t)}` : "no target",
  };
}

/** The summed result of a market's trades, open and closed, as the session sees it. */
export function marketResult(trades: readonly { symbolCode: string; pl: number }[], marketCode: string): number {
  return trades.reduce((sum, trade) => (trade.symbolCode === marketCode ? sum + trade.pl : sum), 0);
}
