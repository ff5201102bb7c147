import { beforeEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "../vendor/apiMemoryStorage";
import {
  ACTIVE_SESSIONS_KEY,
  getActiveSession,
  getActiveSessions,
  activeSessionStore,
  putActiveSession,
  removeActiveSession,
  type ActiveSession,
} from "./activeSessions";

const running: ActiveSession = {
  symbolLabel: "Boom 500",
  side: "Buy",
  stake: 1,
  multiplier: 200,
  currency: "USD",
  count: 3,
  tp: 0,
  sl: 0.5,
  target: 2,
  limit: 1.5,
  startedAt: 1_760_000_000_000,
  contractIds: ["101", "102"],
};

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
});

describe("running sessions", () => {
  it("keeps one session per market and removes only the market named", () => {
    putActiveSession("BOOM500", running, storage);
    putActiveSession("CRASH500", { ...running, symbolLabel: "Crash 500", side: "Sell" }, storage);
    putActiveSession("BOOM500", { ...running, contractIds: ["101", "102", "103"] }, storage);
    expect(getActiveSession("BOOM500", storage)?.contractIds).toEqual(["101", "102", "103"]);
    expect(Object.keys(getActiveSessions(storage))).toEqual(["BOOM500", "CRASH500"]);

    removeActiveSession("BOOM500", storage);
    expect(getActiveSession("BOOM500", storage)).toBeNull();
    expect(getActiveSession("CRASH500", storage)?.side).toBe("Sell");
    removeActiveSession("BOOM1000", storage);
    expect(Object.keys(getActiveSessions(storage))).toEqual(["CRASH500"]);
  });

  it("finds nothing under a name every object has", () => {
    putActiveSession("BOOM500", running, storage);
    expect(getActiveSession("constructor", storage)).toBeNull();
  });

  it.each([
    { name: "unreadable", text: "{" },
    { name: "a list", text: JSON.stringify([running]) },
    { name: "null", text: "null" },
  ])("reads a stored value that is $name as empty, and the next write replaces it", ({ text }) => {
    storage.setItem(ACTIVE_SESSIONS_KEY, text);
    expect(getActiveSessions(storage)).toEqual({});
    expect(getActiveSession("BOOM500", storage)).toBeNull();
    putActiveSession("BOOM500", running, storage);
    expect(JSON.parse(storage.getItem(ACTIVE_SESSIONS_KEY) ?? "")).toEqual({ BOOM500: running });
  });

  it("drops sessions that cannot be resumed and keeps the rest", () => {
    storage.setItem(
      ACTIVE_SESSIONS_KEY,
      JSON.stringify({
        BOOM500: running,
        BOOM300N: { ...running, contractIds: "101" },
        BOOM1000: { ...running, side: "Up" },
        CRASH300N: { ...running, stake: null },
        CRASH500: 7,
      }),
    );
    expect(Object.keys(getActiveSessions(storage))).toEqual(["BOOM500"]);
  });

  it("reads missing money limits as none and numeric contract ids as text", () => {
    const { tp: _tp, target: _target, ...rest } = running;
    storage.setItem(ACTIVE_SESSIONS_KEY, JSON.stringify({ BOOM500: { ...rest, contractIds: [101, "102", null, ""] } }));
    expect(getActiveSession("BOOM500", storage)).toEqual({ ...running, tp: 0, target: 0 });
  });

  it("keeps the per-login fields of a session through a write and a read, and drops unreadable ones", () => {
    const store = activeSessionStore(storage);
    const perLogin: ActiveSession = {
      ...running,
      symbolCode: "BOOM500",
      loginId: "CR100001",
      sessionId: "s-1",
      closedAt: 1_760_000_060_000,
      unconfirmedBuys: 1,
    };
    store.put("BOOM500@CR100001", perLogin);
    store.put("CRASH500@VRTC200001", { ...running, loginId: "VRTC200001", closedAt: Number.NaN });
    expect(store.get("BOOM500@CR100001")).toEqual(perLogin);
    expect(store.get("CRASH500@VRTC200001")).toEqual({ ...running, loginId: "VRTC200001" });
    expect(Object.keys(store.getAll())).toEqual(["BOOM500@CR100001", "CRASH500@VRTC200001"]);
    store.remove("BOOM500@CR100001");
    expect(store.get("BOOM500@CR100001")).toBeNull();
    expect(Object.keys(getActiveSessions(storage))).toEqual(["CRASH500@VRTC200001"]);
  });
});
