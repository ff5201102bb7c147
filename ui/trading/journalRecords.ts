// The shapes of stored trade and session records, checked item by item when a list is read: a
// record that lacks what the screens read is left out, optional members of the wrong type are dropped.
import { isFiniteNumber, isRecord } from "./jsonStore";
import type { SessionRecord, Side, TradeRecord } from "./types";

function isSide(value: unknown): value is Side {
  return value === "Buy" || value === "Sell";
}

function priceOrNull(value: unknown): number | null {
  return isFiniteNumber(value) ? value : null;
}

export function asTradeRecord(value: unknown): TradeRecord | null {
  if (!isRecord(value)) return null;
  const { id, symbol, symbolCode, side, stake, pl, openTime, closeTime } = value;
  if (typeof id !== "string" || id === "") return null;
  if (typeof symbol !== "string" || typeof symbolCode !== "string" || !isSide(side)) return null;
  if (!isFiniteNumber(stake) || !isFiniteNumber(pl) || !isFiniteNumber(openTime) || !isFiniteNumber(closeTime)) return null;
  return {
    id,
    symbol,
    symbolCode,
    side,
    stake,
    entryPrice: priceOrNull(value.entryPrice),
    exitPrice: priceOrNull(value.exitPrice),
    pl,
    openTime,
    closeTime,
  };
}

export function asSessionRecord(value: unknown): SessionRecord | null {
  if (!isRecord(value)) return null;
  const { sessionId, time, symbol, result, botSku, simulated, signalEventId } = value;
  // A session recorded without its number of trades still happened: it counts as one, rather than
  // its result vanishing from the history.
  const trades = value.trades ?? 1;
  if (!isFiniteNumber(time) || typeof symbol !== "string" || !isFiniteNumber(trades) || !isFiniteNumber(result)) return null;
  const record: SessionRecord = { time, symbol, trades, result };
  if (typeof sessionId === "string" && sessionId !== "") record.sessionId = sessionId;
  if (typeof botSku === "string" && botSku !== "") record.botSku = botSku;
  if (simulated === true) record.simulated = true;
  if (isFiniteNumber(signalEventId)) record.signalEventId = signalEventId;
  return record;
}
