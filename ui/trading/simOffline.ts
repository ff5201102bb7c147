// Simulated contracts an earlier run left unsettled (the program closed or crashed with them open):
// settled on the Varnel server at start-up, at the profit they closed with, else at the market's last
// known price, and journalled once.
import { findMarket } from "../broker/constants";
import type { SimSettleAnswer } from "../vendor/apiTypes";
import { evaluateProfit, groupBy, type SimEngineDeps } from "./simEngine";
import { readSimSessions, removeStoredContracts, updateSimSession, type StoredSimContract } from "./simSessionStore";
import { round2 } from "./sizing";

const isPrice = (p: unknown): p is number => typeof p === "number" && Number.isFinite(p) && p > 0;

/** The server counts each contract once; one already counted is said in the log. */
export function warnIfCounted(log: Pick<Console, "warn">, answer: SimSettleAnswer | null, sent: number): void {
  const counted = (answer as { settled?: unknown } | null)?.settled;
  if (typeof counted === "number" && counted < sent) {
    log.warn(`[simEngine] the server had already counted ${sent - counted} of ${sent} simulated contracts`);
  }
}

function offlineProfit(entry: StoredSimContract, lastKnownPrice: number | null): number {
  if (typeof entry.closedProfit === "number") return entry.closedProfit;
  if (!isPrice(lastKnownPrice)) return -entry.commission;
  return evaluateProfit(entry, lastKnownPrice).profit;
}

function journalOffline(
  deps: Pick<SimEngineDeps, "journal" | "now" | "log">,
  symbol: string,
  settled: readonly { entry: StoredSimContract; profit: number }[],
  lastKnownPrice: number | null,
): void {
  const fresh = settled.filter((s) => s.entry.journaled !== true);
  if (fresh.length === 0) return;
  const label = findMarket(symbol)?.label ?? symbol;
  const now = deps.now();
  try {
    for (const { entry, profit } of fresh) {
      deps.journal.appendTradeHistory({
        id: entry.id,
        symbol: label,
        symbolCode: symbol,
        side: entry.side,
        stake: entry.stake,
        entryPrice: entry.entryPrice,
        exitPrice: entry.closedPrice ?? (isPrice(lastKnownPrice) ? lastKnownPrice : null),
        pl: profit,
        openTime: entry.openedAt ?? now,
        closeTime: now,
      });
    }
    deps.journal.appendSession({
      time: now,
      symbol: label,
      trades: fresh.length,
      result: round2(fresh.reduce((sum, s) => sum + s.profit, 0)),
      simulated: true,
    });
  } catch (error) {
    deps.log.error("[simEngine] could not journal the contracts settled at start", error);
  }
}

/**
 * Settles the simulated contracts an earlier run left stored (this user's, not held by this run) at
 * their closing profit, else at the last known price, and journals each group once.
 */
export async function settleOfflineSessions(
  deps: Pick<SimEngineDeps, "currentUserId" | "storage" | "simSettle" | "journal" | "now" | "log">,
  run: { held(id: string): boolean; store(what: string, write: (storage: Storage) => void): boolean },
): Promise<{ closedCount: number; closedPl: number } | null> {
  const { log } = deps;
  const { store } = run;
  const userId = deps.currentUserId();
  let closedCount = 0;
  let closedSum = 0;
  for (const symbol of Object.keys(readSimSessions(deps.storage()))) {
    const record = readSimSessions(deps.storage())[symbol];
    if (!record) continue;
    if (record.contracts.length === 0) {
      store("an empty record", (s) => updateSimSession(s, symbol, (r) => (r && r.contracts.length === 0 ? null : undefined)));
      continue;
    }
    if (userId === null) continue;
    // Contracts in memory belong to this run (even across a sign-out and sign-in): it settles them.
    const mine = record.contracts.filter((e) => e.userId === userId && !run.held(e.id));
    const L = isPrice(record.lastKnownPrice) ? record.lastKnownPrice : null;
    for (const [wallet, entries] of groupBy(mine, (e) => e.wallet ?? record.wallet)) {
      const settled = entries
        .map((entry) => ({ entry, profit: offlineProfit(entry, L) }))
        .filter((s) => Number.isFinite(s.profit));
      if (settled.length === 0) continue;
      const results = settled.map((s) => ({ local_contract_id: s.entry.id, profit: s.profit }));
      let answer: SimSettleAnswer | null;
      try {
        answer = await deps.simSettle(wallet, results);
      } catch (error) {
        log.warn(`[simEngine] could not settle the simulated contracts left on ${symbol} - kept for the next start`, error);
        continue;
      }
      warnIfCounted(log, answer, results.length);
      // Storage again as it is now: trades placed during the wait stay.
      store("a settlement", (s) => removeStoredContracts(s, symbol, new Set(results.map((r) => r.local_contract_id))));
      closedCount += settled.length;
      closedSum += settled.reduce((sum, s) => sum + s.profit, 0);
      journalOffline(deps, symbol, settled, L);
    }
  }
  return closedCount > 0 ? { closedCount, closedPl: round2(closedSum) } : null;
}
