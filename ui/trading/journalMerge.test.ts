import { describe, expect, it } from "vitest";
import type { SessionLogEntry } from "../vendor/apiTypes";
import { fromServerEntry, mergeJournals } from "./journalMerge";
import type { SessionRecord } from "./types";

/** A server entry as GET /session/log answers it; the session id both ways when set. */
function onServer(time: number, sessionId: string | null, extra: Partial<SessionLogEntry> = {}): SessionLogEntry {
  return {
    id: time,
    time,
    created_at: "2026-03-10 12:00:00",
    symbol: "Boom 500",
    trades: 2,
    result: 1.25,
    bot_sku: null,
    simulated: false,
    signal_event_id: null,
    session_id: sessionId,
    ...(sessionId === null ? {} : { sessionId }),
    ...extra,
  };
}

function local(time: number, sessionId?: string, extra: Partial<SessionRecord> = {}): SessionRecord {
  return { time, symbol: "Boom 500", trades: 2, result: 1.25, ...(sessionId ? { sessionId } : {}), ...extra };
}

/** Each shown record as "<time> <which list it came from> <session id>". */
function shown(server: SessionLogEntry[], localList: SessionRecord[]): string[] {
  return mergeJournals(server, localList).map(
    (r) => `${r.time} ${localList.includes(r) ? "local" : "server"} ${r.sessionId ?? "-"}`,
  );
}

describe("merging the server journal with the local one", () => {
  it.each([
    { name: "both empty", server: [], local: [], expected: [] },
    {
      name: "only a server list",
      server: [onServer(900, "b"), onServer(800, "c")],
      local: [],
      expected: ["900 server b", "800 server c"],
    },
    {
      name: "only a local journal",
      server: [],
      local: [local(1000, "a"), local(700, "d")],
      expected: ["1000 local a", "700 local d"],
    },
    {
      name: "a session whose upload failed shows once, from the local journal, though the server has newer ones",
      server: [onServer(900, "b")],
      local: [local(900, "b"), local(850, "lost")],
      expected: ["900 server b", "850 local lost"],
    },
    {
      name: "a session on both shows once, at the server's time, when the server's clock is behind",
      server: [onServer(997, "a")],
      local: [local(1_000, "a")],
      expected: ["997 server a"],
    },
    {
      name: "server 900, 800; local 1000, 900, 700 where the 900s are one session and 700 never went up",
      server: [onServer(900, "b"), onServer(800, "c")],
      local: [local(1000, "a"), local(900, "b"), local(700, "d")],
      expected: ["1000 local a", "900 server b", "800 server c", "700 local d"],
    },
    {
      name: "a session uploaded from another machine shows among this machine's, newest first",
      server: [onServer(950, "other"), onServer(500, "b")],
      local: [local(1000, "a"), local(500, "b")],
      expected: ["1000 local a", "950 server other", "500 server b"],
    },
  ])("$name", ({ server, local: localList, expected }) => {
    expect(shown(server, localList)).toEqual(expected);
  });
});

describe("records journalled before sessions had ids", () => {
  it.each([
    { name: "the same time, market, trades and result", change: {}, hidden: true },
    { name: "results within a cent", change: { result: 1.259 }, hidden: true },
    { name: "results a cent apart", change: { result: 1.26 }, hidden: false },
    { name: "another time", change: { time: 901 }, hidden: false },
    { name: "another market", change: { symbol: "Crash 500" }, hidden: false },
    { name: "another number of trades", change: { trades: 3 }, hidden: false },
  ])("a local record without an id and a server record with $name: shown once = $hidden", ({ change, hidden }) => {
    const merged = mergeJournals([onServer(900, null)], [{ ...local(900), ...change }]);
    expect(merged).toHaveLength(hidden ? 1 : 2);
  });

  it("are never matched with a server record that carries an id", () => {
    expect(mergeJournals([onServer(900, "b")], [local(900)])).toHaveLength(2);
  });
});

describe("server entries", () => {
  it("read the journal's own fields, or the server's names when only those are there", () => {
    expect(
      fromServerEntry({
        ...onServer(900, null),
        session_id: "s-9",
        bot_sku: "bot-setup-hunter",
        signal_event_id: 7,
        simulated: true,
      }),
    ).toEqual({
      sessionId: "s-9",
      time: 900,
      symbol: "Boom 500",
      trades: 2,
      result: 1.25,
      botSku: "bot-setup-hunter",
      simulated: true,
      signalEventId: 7,
    });
    expect(fromServerEntry(onServer(900, "s-1", { botSku: "bot-loss-shield" }))).toEqual(
      local(900, "s-1", { botSku: "bot-loss-shield" }),
    );
  });

  it("without a number of trades count as one trade instead of vanishing", () => {
    const { trades: _omitted, ...bare } = onServer(800, "c");
    const localBare = { time: 700, symbol: "Boom 500", result: -2, trades: null };
    expect(mergeJournals([bare], []).map((r) => [r.time, r.trades])).toEqual([[800, 1]]);
    expect(fromServerEntry(localBare)).toMatchObject({ time: 700, trades: 1 });
  });

  it("that lack what the view reads are left out", () => {
    const broken = [null, "900", { time: "900", symbol: "Boom 500", trades: 1, result: 1 }, { time: 900 }];
    expect(mergeJournals([...broken, onServer(800, "c")], [local(700, "d")]).map((r) => r.time)).toEqual([800, 700]);
  });
});
