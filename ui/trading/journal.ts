// The trade history and the session journal kept in local storage.
import type { SessionRecord, TradeJournal, TradeRecord } from "./types";

export function appendTradeHistory(record: TradeRecord): void {
  void record;
}

export function appendSession(record: SessionRecord): void {
  void record;
}

export const tradeJournal: TradeJournal = { appendTradeHistory, appendSession };
