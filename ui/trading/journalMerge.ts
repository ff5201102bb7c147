// The session journal shown by the history view: the server's copy together with the local journal,
// each session once, newest first. Sessions are matched by the id the client gives each one, not by
// time: a session whose upload failed exists only locally and must still show, and the server's
// time of a record is its own clock's, which need not agree with the machine's.
import { isRecord } from "./jsonStore";
import { asSessionRecord } from "./journalRecords";
import type { SessionRecord } from "./types";

/** A server journal entry (`SessionLogEntry`) in the local record's shape, or null when it lacks what the view reads. */
export function fromServerEntry(entry: unknown): SessionRecord | null {
  if (!isRecord(entry)) return null;
  return asSessionRecord({
    ...entry,
    sessionId: entry.sessionId ?? entry.session_id,
    botSku: entry.botSku ?? entry.bot_sku,
    signalEventId: entry.signalEventId ?? entry.signal_event_id,
  });
}

/**
 * Records journalled before sessions had ids: the same session when its market, trade count and
 * time agree and the results lie within a cent of each other.
 */
function sameUnnamedSession(a: SessionRecord, b: SessionRecord): boolean {
  return a.time === b.time && a.symbol === b.symbol && a.trades === b.trades && Math.abs(a.result - b.result) < 0.01;
}

/**
 * The server list plus every local record it does not hold, newest first (the server's copy first
 * where two records share a time).
 */
export function mergeJournals(server: readonly unknown[], local: readonly SessionRecord[]): SessionRecord[] {
  const fromServer = server.map(fromServerEntry).filter((r): r is SessionRecord => r !== null);
  const serverIds = new Set(fromServer.map((r) => r.sessionId).filter((id) => id !== undefined));
  // A server record with an id is the copy of the local record with that id, never of one without.
  const unnamed = fromServer.filter((r) => r.sessionId === undefined);
  const localOnly = local.filter((record) =>
    record.sessionId === undefined ? !unnamed.some((s) => sameUnnamedSession(s, record)) : !serverIds.has(record.sessionId),
  );
  return [...fromServer, ...localOnly].sort((a, b) => b.time - a.time);
}
