// The simulated contracts waiting for settlement, kept in local storage so that a later start can
// settle what an earlier run left behind. One record per symbol under "varnel_active_sim_sessions";
// every change reads the whole object, changes one symbol and writes the whole object back.
import type { SimWallet } from "../vendor/apiTypes";
import type { Side } from "./types";

export const SIM_SESSIONS_KEY = "varnel_active_sim_sessions";

export type SimCloseReason = "tp" | "sl" | "stake_cap" | "manual";

/** One stored contract. The fields after `sl` are this client's own additions (see below). */
export interface StoredSimContract {
  id: string;
  side: Side;
  stake: number;
  multiplier: number;
  entryPrice: number;
  commission: number;
  /** 0 when none. */
  tp: number;
  sl: number;
  /** The vendor user who placed it: a start-up settles only the signed-in user's contracts. */
  userId?: number | null;
  /** The simulated balance it was placed on (the record's `wallet` follows the last placement only). */
  wallet?: SimWallet;
  /** Placement time in milliseconds. */
  openedAt?: number;
  /** Set when the contract closed: it settles at this profit, not at a later price. */
  closedProfit?: number;
  closeReason?: SimCloseReason;
  /** The price at which it closed. */
  closedPrice?: number;
  /**
   * A caller asked to settle it and journalled it itself (the trade screen and the session engine
   * journal a session whatever the settlement's outcome), so a later start settles it without
   * journalling it a second time.
   */
  journaled?: boolean;
}

export interface SimSessionRecord {
  wallet: SimWallet;
  contracts: StoredSimContract[];
  lastKnownPrice: number | null;
  lastKnownPriceAt: number | null;
}

export type SimSessions = Record<string, SimSessionRecord>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** False when a value is stored but is not a JSON object (so it says nothing about what is settled). */
export function simSessionsReadable(storage: Storage): boolean {
  const raw = storage.getItem(SIM_SESSIONS_KEY);
  if (raw === null) return true;
  try {
    return isObject(JSON.parse(raw));
  } catch {
    return false;
  }
}

/** The stored object; an unreadable value, or a record of the wrong shape, reads as empty. */
export function readSimSessions(storage: Storage): SimSessions {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(SIM_SESSIONS_KEY) ?? "{}");
  } catch {
    return {};
  }
  if (!isObject(parsed)) return {};
  const sessions: SimSessions = {};
  for (const [symbol, value] of Object.entries(parsed)) {
    if (!isObject(value)) continue;
    const contracts = Array.isArray(value.contracts)
      ? (value.contracts.filter((c) => isObject(c) && typeof c.id === "string") as StoredSimContract[])
      : [];
    sessions[symbol] = {
      wallet: value.wallet as SimWallet,
      contracts,
      lastKnownPrice: typeof value.lastKnownPrice === "number" ? value.lastKnownPrice : null,
      lastKnownPriceAt: typeof value.lastKnownPriceAt === "number" ? value.lastKnownPriceAt : null,
    };
  }
  return sessions;
}

export function writeSimSessions(storage: Storage, sessions: SimSessions): void {
  storage.setItem(SIM_SESSIONS_KEY, JSON.stringify(sessions));
}

/**
 * Reads the whole object, lets `change` alter one symbol's record (return null to delete it, or
 * undefined to leave storage untouched) and writes the whole object back.
 */
export function updateSimSession(
  storage: Storage,
  symbol: string,
  change: (record: SimSessionRecord | undefined) => SimSessionRecord | null | undefined,
): void {
  const sessions = readSimSessions(storage);
  const next = change(sessions[symbol]);
  if (next === undefined) return;
  if (next === null) {
    if (!(symbol in sessions)) return;
    delete sessions[symbol];
  } else {
    sessions[symbol] = next;
  }
  writeSimSessions(storage, sessions);
}

/** Removes these ids from the symbol's record, and the record when no contract is left. */
export function removeStoredContracts(storage: Storage, symbol: string, ids: ReadonlySet<string>): void {
  updateSimSession(storage, symbol, (record) => {
    if (!record) return undefined;
    const contracts = record.contracts.filter((c) => !ids.has(c.id));
    return contracts.length === 0 ? null : { ...record, contracts };
  });
}

/** Changes the stored entries of these ids, if they are still stored. */
export function patchStoredContracts(
  storage: Storage,
  symbol: string,
  ids: ReadonlySet<string>,
  patch: Partial<StoredSimContract>,
): void {
  updateSimSession(storage, symbol, (record) => {
    if (!record?.contracts.some((c) => ids.has(c.id))) return undefined;
    return { ...record, contracts: record.contracts.map((c) => (ids.has(c.id) ? { ...c, ...patch } : c)) };
  });
}
