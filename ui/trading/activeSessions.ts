// The running live manual sessions, at most one per market, kept so that a restarted UI can find
// the open contracts of a batch again. Stored whole as one object keyed by market code; each
// operation reads, changes and writes the whole object. Keys are market codes, or market code and
// broker login ("BOOM500@CR100001") when the entry names its login.
import type { StoredContract } from "./contractBook";
import { isFiniteNumber, isRecord, readEntries, writeJson } from "./jsonStore";
import type { RunningSessionStore } from "./manualSessionTypes";
import type { Side } from "./types";

export const ACTIVE_SESSIONS_KEY = "varnel_active_sessions";

export interface ActiveSession {
  /** Market label. */
  symbolLabel: string;
  side: Side;
  stake: number;
  multiplier: number;
  currency: string;
  /** Number of trades requested. */
  count: number;
  /** Per-trade take profit and stop loss in money; 0 when none. */
  tp: number;
  sl: number;
  /** Session profit target and loss limit in money; 0 when none. */
  target: number;
  limit: number;
  /** Milliseconds since the epoch. */
  startedAt: number;
  /** Ids of the contracts opened so far, in opening order. */
  contractIds: string[];
  /** The market code, when the entry's key carries more than the code (one entry per market and login). */
  symbolCode?: string;
  /** The broker login that placed the session: it is only ever restored against that account. */
  loginId?: string;
  /** Matches the session's journal entry. */
  sessionId?: string;
  /** When the session was closed; its remaining trades are only awaited. */
  closedAt?: number;
  /** Buys that went out without an answer: they may have opened contracts. */
  unconfirmedBuys?: number;
  /**
   * What is known of each contract of `contractIds` (profit, open, final figures read), so that a
   * restart neither counts a trade already in the history again nor takes a guessed profit as final.
   */
  contracts?: StoredContract[];
  /** The batch was still being placed when this was written; `count` may not have been reached. */
  placing?: boolean;
}

function optionalText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function optionalNumber(value: unknown): number | undefined {
  return isFiniteNumber(value) ? value : undefined;
}

/** The optional fields that are present and readable; absent ones stay absent rather than undefined. */
function optionalFields(value: Record<string, unknown>): Partial<ActiveSession> {
  const fields: Partial<ActiveSession> = {
    symbolCode: optionalText(value.symbolCode),
    loginId: optionalText(value.loginId),
    sessionId: optionalText(value.sessionId),
    closedAt: optionalNumber(value.closedAt),
    unconfirmedBuys: optionalNumber(value.unconfirmedBuys),
  };
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as Partial<ActiveSession>;
}

function storedContractOf(value: unknown): StoredContract | null {
  if (!isRecord(value)) return null;
  const { id, symbolCode, side, stake, pl, live, final } = value;
  if (typeof id !== "string" || id === "" || typeof symbolCode !== "string") return null;
  if ((side !== "Buy" && side !== "Sell") || !isFiniteNumber(stake) || !isFiniteNumber(pl)) return null;
  if (typeof live !== "boolean" || typeof final !== "boolean") return null;
  const entryPrice = isFiniteNumber(value.entryPrice) ? value.entryPrice : null;
  const openTime = isFiniteNumber(value.openTime) ? value.openTime : null;
  return {
    id,
    symbolCode,
    side,
    stake,
    pl,
    live,
    final,
    entryPrice,
    openTime,
    ...(isFiniteNumber(value.tpPrice) ? { tpPrice: value.tpPrice } : {}),
    ...(isFiniteNumber(value.slPrice) ? { slPrice: value.slPrice } : {}),
  };
}

function storedContractsOf(value: unknown): Pick<ActiveSession, "contracts"> {
  if (!Array.isArray(value)) return {};
  const contracts = value.map(storedContractOf).filter((c): c is StoredContract => c !== null);
  return { contracts };
}

function moneyOrNone(value: unknown): number {
  return isFiniteNumber(value) ? value : 0;
}

function contractIdsOf(value: unknown[]): string[] {
  const ids: string[] = [];
  for (const id of value) {
    if (typeof id === "string" && id !== "") ids.push(id);
    else if (isFiniteNumber(id)) ids.push(String(id));
  }
  return ids;
}

/** A stored session, or null when it lacks what resuming it needs. */
export function asActiveSession(value: unknown): ActiveSession | null {
  if (!isRecord(value)) return null;
  const { symbolLabel, side, stake, multiplier, currency, count, startedAt, contractIds } = value;
  if (typeof symbolLabel !== "string" || (side !== "Buy" && side !== "Sell") || typeof currency !== "string") return null;
  if (!isFiniteNumber(stake) || !isFiniteNumber(multiplier) || !isFiniteNumber(count) || !isFiniteNumber(startedAt)) return null;
  if (!Array.isArray(contractIds)) return null;
  return {
    symbolLabel,
    side,
    stake,
    multiplier,
    currency,
    count,
    tp: moneyOrNone(value.tp),
    sl: moneyOrNone(value.sl),
    target: moneyOrNone(value.target),
    limit: moneyOrNone(value.limit),
    startedAt,
    contractIds: contractIdsOf(contractIds),
    ...optionalFields(value),
    ...storedContractsOf(value.contracts),
    ...(value.placing === true ? { placing: true } : {}),
  };
}

/** Every running session by market code; empty when none is stored or the value cannot be read. */
export function getActiveSessions(storage: Storage = localStorage): Record<string, ActiveSession> {
  return readEntries(storage, ACTIVE_SESSIONS_KEY, asActiveSession);
}

export function getActiveSession(symbolCode: string, storage: Storage = localStorage): ActiveSession | null {
  const all = getActiveSessions(storage);
  return Object.hasOwn(all, symbolCode) ? (all[symbolCode] ?? null) : null;
}

/** Stores the market's running session, replacing the one stored for that market. */
export function putActiveSession(symbolCode: string, session: ActiveSession, storage: Storage = localStorage): void {
  writeJson(storage, ACTIVE_SESSIONS_KEY, { ...getActiveSessions(storage), [symbolCode]: session });
}

export function removeActiveSession(symbolCode: string, storage: Storage = localStorage): void {
  const all = getActiveSessions(storage);
  if (!Object.hasOwn(all, symbolCode)) return;
  const rest = Object.fromEntries(Object.entries(all).filter(([code]) => code !== symbolCode));
  writeJson(storage, ACTIVE_SESSIONS_KEY, rest);
}

/** The store as the manual session controller uses it, on `storage`. */
export function activeSessionStore(storage: Storage = localStorage): RunningSessionStore {
  return {
    get: (key) => getActiveSession(key, storage),
    getAll: () => getActiveSessions(storage),
    put: (key, record) => putActiveSession(key, record, storage),
    remove: (key) => removeActiveSession(key, storage),
  };
}
