// The trade history and the session journal kept in local storage, newest first, with their caps
// and their change notifications. A finished session is also copied to the Varnel server while a
// Varnel user is signed in; the copy carries the session's own id, so that the history view can
// match the two journals record by record (journalMerge.ts) and a repeated copy is kept once.
import { serverApi, type ServerApi } from "../vendor/serverApi";
import { getJwt } from "../vendor/jwt";
import { announce, listen, readList, windowTarget, writeJson } from "./jsonStore";
import { asSessionRecord, asTradeRecord } from "./journalRecords";
import type { Release, SessionRecord, TradeJournal, TradeRecord } from "./types";

export const TRADE_HISTORY_KEY = "varnel_trade_history";
export const SESSIONS_KEY = "varnel_sessions";
export const TRADE_HISTORY_CAP = 500;
export const SESSIONS_CAP = 100;
export const TRADE_HISTORY_EVENT = "varnel-trade-history";
export const SESSIONS_EVENT = "varnel-sessions";

export interface JournalDeps {
  storage: () => Storage;
  /** Where the change notifications go; null sends none. */
  events: () => EventTarget | null;
  /** The stored Varnel session token; without one nothing goes to the server. */
  jwt: () => string | null;
  api: Pick<ServerApi, "sessionLog">;
  newSessionId: () => string;
}

export interface TradeJournalStore extends TradeJournal {
  loadTradeHistory(): TradeRecord[];
  loadSessions(): SessionRecord[];
}

const defaultDeps: JournalDeps = {
  storage: () => localStorage,
  events: windowTarget,
  jwt: getJwt,
  api: serverApi,
  newSessionId: () => crypto.randomUUID(),
};

export function readTradeHistory(storage: Storage): TradeRecord[] {
  return readList(storage, TRADE_HISTORY_KEY, asTradeRecord);
}

export function readSessions(storage: Storage): SessionRecord[] {
  return readList(storage, SESSIONS_KEY, asSessionRecord);
}

export function createTradeJournal(overrides: Partial<JournalDeps> = {}): TradeJournalStore {
  const deps: JournalDeps = { ...defaultDeps, ...overrides };

  function appendTradeHistory(record: TradeRecord): void {
    const storage = deps.storage();
    const list = readTradeHistory(storage);
    if (list.some((r) => r.id === record.id)) return;
    if (writeJson(storage, TRADE_HISTORY_KEY, [record, ...list].slice(0, TRADE_HISTORY_CAP)))
      announce(TRADE_HISTORY_EVENT, deps.events());
  }

  function uploadSession(record: SessionRecord & { sessionId: string }): void {
    if (deps.jwt() === null) return;
    const { symbol, trades, result, botSku, simulated, signalEventId, sessionId } = record;
    // Background copy: a failure leaves the local record as the only one, and is not retried.
    deps.api.sessionLog(symbol, trades, result, botSku, simulated, signalEventId, sessionId).catch(() => {});
  }

  function appendSession(record: SessionRecord): void {
    const entry = { ...record, sessionId: record.sessionId || deps.newSessionId() };
    const storage = deps.storage();
    const list = readSessions(storage);
    // The same session handed in again is journalled once; its server copy goes again, and the
    // server keeps one copy per id, so that a copy lost earlier can still arrive.
    if (!list.some((r) => r.sessionId === entry.sessionId)) {
      if (writeJson(storage, SESSIONS_KEY, [entry, ...list].slice(0, SESSIONS_CAP))) announce(SESSIONS_EVENT, deps.events());
    }
    uploadSession(entry);
  }

  return {
    appendTradeHistory,
    appendSession,
    loadTradeHistory: () => readTradeHistory(deps.storage()),
    loadSessions: () => readSessions(deps.storage()),
  };
}

const store = createTradeJournal();

/** Adds a closed trade first; a trade already in the history changes nothing and announces nothing. */
export const appendTradeHistory = store.appendTradeHistory;
/** Journals a finished session first and copies it to the server when a Varnel user is signed in. */
export const appendSession = store.appendSession;
/** The trade history, newest first; empty when absent or unreadable. */
export const loadTradeHistory = store.loadTradeHistory;
/** The whole session journal, newest first; empty when absent or unreadable. */
export const loadSessions = store.loadSessions;

export const tradeJournal: TradeJournal = { appendTradeHistory, appendSession };

/** Calls the listener after every trade added to the history, until released. */
export function onTradeHistoryChange(listener: () => void): Release {
  return listen(TRADE_HISTORY_EVENT, listener);
}

/** Calls the listener after every session added to the journal, until released. */
export function onSessionsChange(listener: () => void): Release {
  return listen(SESSIONS_EVENT, listener);
}
