// The shell's view of the live trades, filled from the session controller: the sign-out question
// reads the summary and may close every trade first. Closing waits, for a bounded time, until the
// broker reports each trade closed and the closed sessions have been journalled (they leave the
// list only after that): the server copy of the journal is sent only while the user is signed in.
import type { ShellLiveTrades } from "../shell/shellSeams";

/** The part of the session controller the sign-out question needs. */
export interface LiveTradesSource {
  liveTradesSummary(): { count: number; markets: string[] };
  closeAllPositions(): Promise<void>;
  subscribe(listener: () => void): () => void;
  getSnapshot(): { trades: readonly unknown[] };
}

export const CLOSE_ALL_WAIT_MS = 12_000;

interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function stillOpenText(count: number): string {
  const trades = count === 1 ? "1 trade is" : `${count} trades are`;
  return `Could not close every trade: ${trades} still open at Deriv. Try again, or sign out anyway.`;
}

/**
 * Sells every live trade and resolves once none is live and the closed sessions are journalled;
 * rejects when some trades are still open after `waitMs` (a journal step still due then does not
 * hold the user back).
 */
export function closeAllAndWait(
  source: LiveTradesSource,
  waitMs = CLOSE_ALL_WAIT_MS,
  timers: Timers = realTimers,
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    let done = false;
    let release = () => {};
    const finish = (ok: boolean) => {
      if (done) return;
      done = true;
      release();
      timers.clearTimeout(timer);
      if (ok) resolve();
      else reject(new Error(stillOpenText(source.liveTradesSummary().count)));
    };
    const check = () => {
      if (source.liveTradesSummary().count === 0 && source.getSnapshot().trades.length === 0) finish(true);
    };
    const timer = timers.setTimeout(() => finish(source.liveTradesSummary().count === 0), waitMs);
    release = source.subscribe(check);
    // Sells that settled (refused or answered) end the wait early only when nothing stays live;
    // otherwise the broker's close reports may still be on their way.
    void source.closeAllPositions().then(check, check);
    check();
  });
}

export function liveTradesSeam(source: LiveTradesSource | null): ShellLiveTrades {
  return {
    summary: () => source?.liveTradesSummary() ?? { count: 0, markets: [] },
    closeAll: () => (source === null ? Promise.resolve() : closeAllAndWait(source)),
  };
}
