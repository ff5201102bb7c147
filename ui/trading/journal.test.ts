import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFetch, jsonResponse, onlyRequest } from "../vendor/apiFakeFetch";
import { MemoryStorage } from "../vendor/apiMemoryStorage";
import { setJwt } from "../vendor/jwt";
import {
  SESSIONS_CAP,
  SESSIONS_EVENT,
  SESSIONS_KEY,
  TRADE_HISTORY_CAP,
  TRADE_HISTORY_EVENT,
  TRADE_HISTORY_KEY,
  appendSession,
  appendTradeHistory,
  createTradeJournal,
  loadSessions,
  loadTradeHistory,
  onSessionsChange,
  onTradeHistoryChange,
  type JournalDeps,
} from "./journal";
import type { SessionRecord, TradeRecord } from "./types";

function trade(id: string, closeTime = 1_000): TradeRecord {
  return {
    id,
    symbol: "Boom 500",
    symbolCode: "BOOM500",
    side: "Buy",
    stake: 1,
    entryPrice: 5012.31,
    exitPrice: 5013.02,
    pl: 0.42,
    openTime: closeTime - 500,
    closeTime,
  };
}

function session(time: number, extra: Partial<SessionRecord> = {}): SessionRecord {
  return { time, symbol: "Crash 1000", trades: 3, result: -1.5, ...extra };
}

/** Counts the notifications of each name sent to the target. */
function countEvents(target: EventTarget): Record<string, number> {
  const counts: Record<string, number> = { [TRADE_HISTORY_EVENT]: 0, [SESSIONS_EVENT]: 0 };
  for (const name of Object.keys(counts)) target.addEventListener(name, () => (counts[name] = (counts[name] ?? 0) + 1));
  return counts;
}

let storage: MemoryStorage;
let events: EventTarget;
let counts: Record<string, number>;
let sessionLog: ReturnType<typeof vi.fn<JournalDeps["api"]["sessionLog"]>>;
let ids: number;

function journal(overrides: Partial<JournalDeps> = {}) {
  return createTradeJournal({
    storage: () => storage,
    events: () => events,
    jwt: () => "jwt-user",
    api: { sessionLog },
    newSessionId: () => `made-${++ids}`,
    ...overrides,
  });
}

beforeEach(() => {
  storage = new MemoryStorage();
  events = new EventTarget();
  counts = countEvents(events);
  sessionLog = vi.fn<JournalDeps["api"]["sessionLog"]>(() => Promise.resolve(null));
  ids = 0;
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("trade history", () => {
  it("puts each new trade first and announces it", () => {
    const j = journal();
    j.appendTradeHistory(trade("c1"));
    j.appendTradeHistory(trade("c2"));
    expect(j.loadTradeHistory().map((t) => t.id)).toEqual(["c2", "c1"]);
    expect(counts[TRADE_HISTORY_EVENT]).toBe(2);
    expect(counts[SESSIONS_EVENT]).toBe(0);
  });

  it("changes nothing and announces nothing for a trade already in the list", () => {
    const j = journal();
    j.appendTradeHistory(trade("c1"));
    const stored = storage.getItem(TRADE_HISTORY_KEY);
    j.appendTradeHistory({ ...trade("c1"), pl: 99 });
    expect(storage.getItem(TRADE_HISTORY_KEY)).toBe(stored);
    expect(counts[TRADE_HISTORY_EVENT]).toBe(1);
  });

  it("keeps the newest 500: the 501st trade pushes the oldest out", () => {
    const j = journal();
    for (let i = 1; i <= TRADE_HISTORY_CAP + 1; i++) j.appendTradeHistory(trade(`c${i}`, i));
    const list = j.loadTradeHistory();
    expect(list).toHaveLength(500);
    expect(list[0]?.id).toBe("c501");
    expect(list.at(-1)?.id).toBe("c2");
  });

  it("announces nothing when the storage refuses the write", () => {
    storage.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    expect(() => journal().appendTradeHistory(trade("c1"))).not.toThrow();
    expect(counts[TRADE_HISTORY_EVENT]).toBe(0);
  });
});

describe("session journal", () => {
  it("puts each session first with an id of its own, keeps a given id, and announces it", () => {
    const j = journal();
    j.appendSession(session(100));
    j.appendSession(session(200, { sessionId: "given-1", botSku: "bot-loss-shield" }));
    expect(j.loadSessions()).toEqual([
      session(200, { sessionId: "given-1", botSku: "bot-loss-shield" }),
      session(100, { sessionId: "made-1" }),
    ]);
    expect(counts[SESSIONS_EVENT]).toBe(2);
  });

  it("does not change the record it was handed", () => {
    const record = session(100);
    journal().appendSession(record);
    expect(record.sessionId).toBeUndefined();
  });

  it("keeps the newest 100: the 101st session pushes the oldest out", () => {
    const j = journal();
    for (let i = 1; i <= SESSIONS_CAP + 1; i++) j.appendSession(session(i));
    const list = j.loadSessions();
    expect(list).toHaveLength(100);
    expect(list[0]?.time).toBe(101);
    expect(list.at(-1)?.time).toBe(2);
  });

  it("journals a session handed in again once, and sends its server copy again", () => {
    const j = journal();
    j.appendSession(session(100, { sessionId: "s-1" }));
    j.appendSession(session(100, { sessionId: "s-1" }));
    expect(j.loadSessions()).toHaveLength(1);
    expect(counts[SESSIONS_EVENT]).toBe(1);
    expect(sessionLog).toHaveBeenCalledTimes(2);
  });

  it("with no JWT, journals locally only", () => {
    const j = journal({ jwt: () => null });
    j.appendSession(session(100));
    expect(j.loadSessions()).toHaveLength(1);
    expect(sessionLog).not.toHaveBeenCalled();
  });

  it("sends the server copy with the record's members and its id", () => {
    journal().appendSession(session(100, { botSku: "bot-setup-hunter", simulated: true, signalEventId: 42 }));
    expect(sessionLog).toHaveBeenCalledWith("Crash 1000", 3, -1.5, "bot-setup-hunter", true, 42, "made-1");
  });

  it("keeps the local record when the server copy fails", async () => {
    sessionLog.mockRejectedValue(new Error("offline"));
    const j = journal();
    j.appendSession(session(100));
    await Promise.resolve();
    expect(j.loadSessions()).toEqual([session(100, { sessionId: "made-1" })]);
    expect(counts[SESSIONS_EVENT]).toBe(1);
  });

  it("still sends the server copy when the storage refuses the write", () => {
    storage.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    journal().appendSession(session(100));
    expect(counts[SESSIONS_EVENT]).toBe(0);
    expect(sessionLog).toHaveBeenCalledTimes(1);
  });

  it("posts the server copy's body through the vendor client", async () => {
    setJwt("jwt-user");
    const requests = installFakeFetch(() => jsonResponse({ ok: true, id: 1 }));
    createTradeJournal({ storage: () => storage, events: () => events, newSessionId: () => "7c0e-41" }).appendSession(
      session(100, { simulated: false }),
    );
    await vi.waitFor(() => expect(requests).toHaveLength(1));
    const request = onlyRequest(requests);
    expect(request.url).toMatch(/\/session\/log$/);
    expect(request.headers.Authorization).toBe("Bearer jwt-user");
    expect(request.json).toStrictEqual({ symbol: "Crash 1000", trades: 3, result: -1.5, session_id: "7c0e-41" });
  });
});

describe("reading stored lists", () => {
  const good = { trade: trade("c1"), session: session(100, { sessionId: "s-1" }) };

  it.each([
    { name: "absent", text: null },
    { name: "not JSON", text: "{oops" },
    { name: "JSON null", text: "null" },
    { name: "an object instead of a list", text: '{"0":{"id":"c1"}}' },
    { name: "a number", text: "42" },
  ])("a value that is $name reads as empty", ({ text }) => {
    if (text !== null) {
      storage.setItem(TRADE_HISTORY_KEY, text);
      storage.setItem(SESSIONS_KEY, text);
    }
    const j = journal();
    expect(j.loadTradeHistory()).toEqual([]);
    expect(j.loadSessions()).toEqual([]);
  });

  it("leaves out items that are not records of the right shape", () => {
    storage.setItem(
      TRADE_HISTORY_KEY,
      JSON.stringify([null, "c0", good.trade, { ...good.trade, id: 7 }, { ...good.trade, pl: "1" }, { id: "c9" }]),
    );
    storage.setItem(SESSIONS_KEY, JSON.stringify([[1], good.session, { ...good.session, time: "100" }, { symbol: "Boom 500" }]));
    const j = journal();
    expect(j.loadTradeHistory()).toEqual([good.trade]);
    expect(j.loadSessions()).toEqual([good.session]);
  });

  it("reads unknown prices as null and drops optional members of the wrong type", () => {
    storage.setItem(TRADE_HISTORY_KEY, JSON.stringify([{ ...good.trade, entryPrice: "x", exitPrice: undefined }]));
    storage.setItem(SESSIONS_KEY, JSON.stringify([{ ...session(100), sessionId: 5, botSku: 1, simulated: "yes" }]));
    const j = journal();
    expect(j.loadTradeHistory()).toEqual([{ ...good.trade, entryPrice: null, exitPrice: null }]);
    expect(j.loadSessions()).toEqual([session(100)]);
  });

  it("reads as empty when the storage cannot be read, and the next write replaces the value", () => {
    storage.setItem(SESSIONS_KEY, "{oops");
    const j = journal();
    j.appendSession(session(100));
    expect(JSON.parse(storage.getItem(SESSIONS_KEY) ?? "")).toEqual([session(100, { sessionId: "made-1" })]);
    storage.getItem = () => {
      throw new DOMException("denied", "SecurityError");
    };
    expect(j.loadSessions()).toEqual([]);
  });
});

describe("the UI-wide journal", () => {
  it("writes to local storage and announces on the window until the listener is released", () => {
    const trades = vi.fn();
    const sessions = vi.fn();
    const releaseTrades = onTradeHistoryChange(trades);
    const releaseSessions = onSessionsChange(sessions);
    appendTradeHistory(trade("c1"));
    releaseTrades();
    appendTradeHistory(trade("c2"));
    expect(trades).toHaveBeenCalledTimes(1);
    expect(sessions).not.toHaveBeenCalled();
    expect(loadTradeHistory().map((t) => t.id)).toEqual(["c2", "c1"]);
    releaseSessions();
  });

  it("with no JWT stored, journals the session locally only", async () => {
    const requests = installFakeFetch();
    const sessions = vi.fn();
    const release = onSessionsChange(sessions);
    appendSession(session(100));
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(requests).toEqual([]);
    expect(sessions).toHaveBeenCalledTimes(1);
    expect(loadSessions()).toMatchObject([session(100)]);
    expect(loadSessions()[0]?.sessionId).toMatch(/^[0-9a-f-]{36}$/);
  });
});
