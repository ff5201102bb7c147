// What the trade screen's form held for each market, so that coming back to a market shows the
// values last used there. Stored whole as one object keyed by market code.
import { isRecord, readEntries, writeJson } from "./jsonStore";

export const TRADE_PREFS_KEY = "varnel_trade_prefs";

export interface TradePrefs {
  /** Texts as typed. */
  lots: string;
  count: string;
  sessionTarget: string;
  sessionLossLimit: string;
  /** The user typed the value, so a suggestion no longer replaces it. */
  targetDirty: boolean;
  limitDirty: boolean;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function asTradePrefs(value: unknown): TradePrefs | null {
  if (!isRecord(value)) return null;
  return {
    lots: text(value.lots),
    count: text(value.count),
    sessionTarget: text(value.sessionTarget),
    sessionLossLimit: text(value.sessionLossLimit),
    targetDirty: value.targetDirty === true,
    limitDirty: value.limitDirty === true,
  };
}

function readAll(storage: Storage): Record<string, TradePrefs> {
  return readEntries(storage, TRADE_PREFS_KEY, asTradePrefs);
}

/** The market's stored preferences, or null when none are stored (or they cannot be read). */
export function loadTradePrefs(symbolCode: string, storage: Storage = localStorage): TradePrefs | null {
  const all = readAll(storage);
  return Object.hasOwn(all, symbolCode) ? (all[symbolCode] ?? null) : null;
}

/** Replaces the market's entry; the other markets' entries stay. */
export function saveTradePrefs(symbolCode: string, prefs: TradePrefs, storage: Storage = localStorage): void {
  writeJson(storage, TRADE_PREFS_KEY, { ...readAll(storage), [symbolCode]: prefs });
}
