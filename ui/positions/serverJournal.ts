// The server's copy of the session journal as the history tab shows it: one list for the whole UI,
// loaded when the trade screen starts (while a Varnel user is signed in) and again 800 ms after
// every closed manual session, when the session controller asks. A failed load keeps the list
// shown; clearing (another user) drops it and any answer still on its way.
import { tradingApi } from "../vendor/serverApiTrading";
import type { Release } from "../trading/types";

export interface ServerJournal {
  /** The server's entries, newest first, as it sent them; empty until loaded. */
  get(): readonly unknown[];
  subscribe(listener: () => void): Release;
  /** Loads the list again; a failure leaves the list as it is and is passed on. */
  reload(): Promise<void>;
  clear(): void;
}

export type SessionLogFetch = () => Promise<{ sessions?: unknown } | null>;

export function createServerJournal(fetchLog: SessionLogFetch): ServerJournal {
  let list: readonly unknown[] = [];
  let generation = 0;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => list,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    async reload() {
      const asked = generation;
      const answer = await fetchLog();
      if (asked !== generation) return;
      list = Array.isArray(answer?.sessions) ? answer.sessions : [];
      changed();
    },
    clear() {
      generation += 1;
      if (list.length === 0) return;
      list = [];
      changed();
    },
  };
}

export const serverJournal = createServerJournal(() => tradingApi.getSessionLog(300));
