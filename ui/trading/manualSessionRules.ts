// Small pure rules of manual sessions: how contract updates are read, which stored session belongs to
// which account, how demo signals name markets, and the texts users read.
import { isRecord } from "../broker/brokerError";
import type { DemoTrigger } from "../vendor/apiTypes";
import { formatMoney } from "./money";
import type { RunningSessionRecord } from "./manualSessionTypes";
import type { ContractUpdate, Side } from "./types";

export const JOURNAL_DELAY_MS = 1500;
export const SERVER_JOURNAL_DELAY_MS = 800;
export const REMOVE_DELAY_MS = 3000;
export const RESTORE_RETRY_MS = 10_000;
export const DEMO_POLL_MS = 10_000;
export const SPIKE_DELAY_MS = 8000;
export const SPIKE_JITTER_MS = 7000;
export { DEFAULT_UNTRADABLE_SYMBOLS } from "../broker/constants";

export const TEXT = {
  target: "Session target reached — closing all trades",
  limit: "Session loss limit reached — closing all trades",
  allFinished: "All trades finished at their TP/SL",
  closedAll: "Closed all trades",
  midBatchClosed: "Closed after a mid-batch placement failure",
  simSettleFailed: "Could not save your simulated balance - it will sync next time you check.",
  verifyFailed: "Some trades could not be verified - retrying",
} as const;

export const sessionRunningText = (label: string): string => `A session is already running on ${label}`;
export const untradableText = (label: string): string => `Trading is not offered for ${label} on your account`;
export const midBatchQuestion = (placed: number, label: string): string =>
  `${placed} trade(s) were already placed on ${label} before this failure. Close them now?`;
export const placedText = (placed: number, side: Side, label: string): string => `${placed} ${side} trades placed on ${label}`;
export const closeFailedText = (id: string, message: string): string => `Could not close #${id}: ${message}`;

/** Sells the broker refused while a session closed; Varnel goes on selling them. */
export function stillOpenText(label: string, ids: readonly string[]): string {
  const trades = ids.length === 1 ? "1 trade is" : `${ids.length} trades are`;
  return `${trades} still open on ${label} (${ids.map((id) => `#${id}`).join(", ")}) - Deriv refused to close ${ids.length === 1 ? "it" : "them"}. Varnel keeps trying.`;
}

/** A batch cut short by a stop of the program while it was being placed. */
export function partlyPlacedText(placed: number, count: number, label: string): string {
  return `Only ${placed} of ${count} trades on ${label} were placed before Varnel stopped; the rest were not placed.`;
}

export function restoredText(open: number, closed: number, pl: number): string {
  return `Synced. ${open} trade${open === 1 ? "" : "s"} still open, ${closed} closed while offline (P/L ${formatMoney(pl)}).`;
}

export function simRestoredText(count: number, pl: number): string {
  return `Synced. ${count} simulated trade${count === 1 ? "" : "s"} closed while offline (P/L ${formatMoney(pl)}).`;
}

/** "Trade {i} failed [{code}]: {message}"; a price that could not be had is shown as it stands. */
export function placementFailureText(index: number, error: unknown): string {
  const fields = isRecord(error) ? error : {};
  const message = typeof fields.message === "string" ? fields.message : error instanceof Error ? error.message : String(error);
  if (fields.isMarketDataError === true) return message;
  const code = errorCode(error);
  return code ? `Trade ${index} failed [${code}]: ${message}` : `Trade ${index} failed: ${message}`;
}

export function errorCode(error: unknown): string | null {
  if (!isRecord(error) && !(error instanceof Error)) return null;
  const code = (error as { code?: unknown }).code;
  return typeof code === "string" && code ? code : null;
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isRecord(error) && typeof error.message === "string") return error.message;
  return String(error);
}

/** A buy that failed this way may still have reached the broker. */
export function buyMayHaveGoneOut(error: unknown): boolean {
  const code = errorCode(error);
  return code === "Disconnected" || code === "NotConnected";
}

export function isSold(update: Pick<ContractUpdate, "is_sold">): boolean {
  return update.is_sold === true || Number(update.is_sold) === 1;
}

export function numberOr(value: unknown, fallback: number): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : fallback;
}

export function profitOf(update: ContractUpdate): number {
  return numberOr(update.profit, 0);
}

/** Where a sold contract's exit stands, in the order the broker is read: the older names are fallbacks. */
const EXIT_FIELDS = ["exit_spot", "exit_tick", "sell_spot"] as const;

/**
 * The price of an update: a sold contract's exit, or an open one's latest spot; null when absent
 * or zero. After a close `current_spot` keeps following the market, so any exit field wins over it;
 * only a sold update that names no exit at all (the simulated engine's, older fixtures) falls back.
 */
export function exitPriceOf(update: ContractUpdate): number | null {
  if (isSold(update)) {
    for (const field of EXIT_FIELDS) {
      const spot = numberOr(update[field], 0);
      if (spot !== 0) return spot;
    }
  }
  const spot = numberOr(update.current_spot, 0);
  return spot === 0 ? null : spot;
}

/** Stored records are kept per market and per broker login, so accounts never share one. */
export function runningSessionKey(symbolCode: string, loginId: string | null): string {
  return loginId ? `${symbolCode}@${loginId}` : symbolCode;
}

export function recordMarket(key: string, record: RunningSessionRecord): string {
  return record.symbolCode ?? key.split("@")[0] ?? key;
}

/** Records written before logins were stored are restored under whichever account is in use. */
export function recordBelongsTo(record: RunningSessionRecord, loginId: string | null): boolean {
  return record.loginId === undefined || record.loginId === loginId;
}

/** Signals name markets without the broker's "N" suffix ("BOOM300" for "BOOM300N"). */
export function signalNamesMarket(signalSymbol: string, symbolCode: string): boolean {
  return signalSymbol === symbolCode || `${signalSymbol}N` === symbolCode;
}

export function sideForDirection(direction: DemoTrigger["direction"]): Side {
  return direction === "up" ? "Buy" : "Sell";
}

const CONTRACT_TYPES: Readonly<Record<Side, string>> = { Buy: "MULTUP", Sell: "MULTDOWN" };

/** Allowance for a machine clock ahead of the broker's when comparing purchase times. */
export const CLOCK_SKEW_MS = 5 * 60_000;

/**
 * Whether an open contract of unknown origin is one of a batch's buys that failed with a lost
 * connection: the same market (named by any of the broker's market fields), the same side and
 * stake, and bought after the batch started (after its last contract the broker answered, whose id
 * is smaller, and not long before the batch's start on this machine's clock). These keep contracts
 * the session engine or another window opened on that market out.
 */
export function isLostBuyOf(state: ContractUpdate, record: RunningSessionRecord, market: string, label: string): boolean {
  const names = [state.underlying, state.underlying_symbol, state.display_name];
  const namesMarket = names.some(
    (name) => typeof name === "string" && (name === market || name === label || name.startsWith(`${label} `)),
  );
  if (!namesMarket || isSold(state)) return false;
  if (typeof state.contract_type === "string" && state.contract_type !== CONTRACT_TYPES[record.side]) return false;
  const price = numberOr(state.buy_price, Number.NaN);
  if (Number.isFinite(price) && Math.abs(price - record.stake) > 0.005) return false;
  const bought = numberOr(state.purchase_time ?? state.date_start, Number.NaN);
  if (Number.isFinite(bought) && bought * 1000 < record.startedAt - CLOCK_SKEW_MS) return false;
  // Broker contract ids grow with time: a buy of this batch comes after the ones it answered.
  const id = numberOr(state.contract_id, Number.NaN);
  const placed = record.contractIds.map((c) => numberOr(c, Number.NaN)).filter(Number.isFinite);
  if (Number.isFinite(id) && placed.length > 0 && id <= Math.max(...placed)) return false;
  return true;
}
