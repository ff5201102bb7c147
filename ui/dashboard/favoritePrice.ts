// The price row of the favourite-market card. The state belongs to one market: a price reported for
// another market (a chart still delivering the market just left) is dropped, and a new favourite
// starts empty, so the row never shows one market's price under another market's label.
import type { Market } from "../broker/constants";
import { formatFixed } from "../shell/format";
import type { Tone } from "./todaysFigures";

export interface PriceState {
  symbol: string;
  latest: number | null;
  /** The first price after the favourite was set or changed. */
  base: number | null;
}

export function emptyPrice(symbol: string): PriceState {
  return { symbol, latest: null, base: null };
}

export function withPrice(state: PriceState, symbol: string, price: number): PriceState {
  if (symbol !== state.symbol || !Number.isFinite(price)) return state;
  return { symbol, latest: price, base: state.base ?? price };
}

export interface PriceRow {
  price: string;
  /** "+1.25 (+0.02%)"; null until there is a base. */
  change: string | null;
  tone: Tone;
}

/** Two decimals for the 1000 indices, three for the others. */
export function priceDecimals(market: Market): number {
  return market.avg >= 1000 ? 2 : 3;
}

function signed(value: number): string {
  const text = formatFixed(value, 2);
  return text.startsWith("-") ? text : `+${text}`;
}

export function priceRow(market: Market, state: PriceState): PriceRow {
  if (state.symbol !== market.code || state.latest === null) return { price: "—", change: null, tone: "good" };
  const price = formatFixed(state.latest, priceDecimals(market));
  if (state.base === null || state.base === 0) return { price, change: null, tone: "good" };
  const change = state.latest - state.base;
  const percent = (change / state.base) * 100;
  const changeText = signed(change);
  // The colour follows the sign as shown: a change that rounds to 0.00 reads "+0.00" in green.
  return { price, change: `${changeText} (${signed(percent)}%)`, tone: changeText.startsWith("-") ? "bad" : "good" };
}
