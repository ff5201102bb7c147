// Deals: every closed trade is two deals, the opening ("in", the trade's own side, at the entry
// price) and the closing ("out", the opposite side, at the exit price, with the trade's profit).
import type { TradeRecord } from "../trading/types";

export type DealDirection = "in" | "out";

export interface Deal {
  /** Unique per deal: the contract id and the direction. */
  key: string;
  tradeId: string;
  symbol: string;
  side: "buy" | "sell";
  direction: DealDirection;
  stake: number;
  price: number | null;
  time: number;
  /** The trade's profit on the "out" deal; null on the "in" deal. */
  pl: number | null;
}

function opposite(side: "buy" | "sell"): "buy" | "sell" {
  return side === "buy" ? "sell" : "buy";
}

/** The deals of the records, newest first; a trade's "out" comes before its "in" at the same time. */
export function dealsOf(records: readonly TradeRecord[]): Deal[] {
  const deals: Deal[] = [];
  for (const r of records) {
    const side = r.side === "Buy" ? "buy" : "sell";
    const base = { tradeId: r.id, symbol: r.symbol, stake: r.stake };
    deals.push({ ...base, key: `${r.id}:in`, side, direction: "in", price: r.entryPrice, time: r.openTime, pl: null });
    deals.push({
      ...base,
      key: `${r.id}:out`,
      side: opposite(side),
      direction: "out",
      price: r.exitPrice,
      time: r.closeTime,
      pl: r.pl,
    });
  }
  return deals.sort((a, b) => b.time - a.time || (a.direction === b.direction ? 0 : a.direction === "out" ? -1 : 1));
}
