// The shell's view of the live trades and the bot, filled from the session controller and the bot
// context: the questions before signing out, switching account, closing the window or removing the
// Deriv link read the summary and may stop the bot and close every trade first. Closing waits, for a
// bounded time, until the broker reports each trade closed and the closed sessions have been
// journalled (they leave the list only after that): the server copy of the journal is sent only
// while the user is signed in.
import { findMarket } from "../broker/constants";
import type { ShellLiveBot, ShellLiveTrades, ShellLiveTradesPurpose, ShellLiveTradesSummary } from "../shell/shellSeams";

/** The part of the session controller the questions need. */
export interface LiveTradesSource {
  closeAllPositions(): Promise<void>;
  subscribe(listener: () => void): () => void;
  getSnapshot(): { trades: readonly { live: boolean; symbolLabel: string }[] };
}

/** The attached bot as the questions read it (a snapshot of the bot context). */
export interface BotWork {
  name: string;
  state: string;
  loginId: string | null;
  trades: readonly { live: boolean; symbolCode: string }[];
}

/** The attached bot, the bot context's stop, and a way to hear of its next snapshot. */
export interface BotWorkSource {
  current(): BotWork | null;
  stop(reason: string): void;
  subscribe(listener: () => void): () => void;
}

/** The login in use and whether its user trades on the simulated market, read when asked. */
export interface LiveWorkScope {
  loginId: string | null;
  simulated: boolean;
}

export const CLOSE_ALL_WAIT_MS = 12_000;

/** The reason the bot's activity log gives when the user chose to close everything first. */
export const CLOSE_ALL_STOP_REASON = "Stopped to close all trades";

interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function stillOpenText(count: number, simulated = false): string {
  const trades = count === 1 ? "1 trade is" : `${count} trades are`;
  return `Could not close every trade: ${trades} still open${simulated ? "" : " at Deriv"}.`;
}

function manualSummary(source: LiveTradesSource | null): { count: number; markets: string[] } {
  const live = source?.getSnapshot().trades.filter((t) => t.live) ?? [];
  return { count: live.length, markets: [...new Set(live.map((t) => t.symbolLabel))] };
}

function botLiveTrades(bot: BotWork | null): number {
  return bot?.trades.filter((t) => t.live).length ?? 0;
}

/**
 * The bot as a question names it, or null when it needs no word. Leaving concerns a bot that runs
 * or still closes trades. A switch concerns only a bot on the login being left (one on another
 * login is paused already and stays so); for a simulated user a switch changes only the wallet, so
 * only a bot with open trades is named.
 */
export function botForQuestion(bot: BotWork | null, purpose: ShellLiveTradesPurpose, scope: LiveWorkScope): ShellLiveBot | null {
  if (bot === null) return null;
  const open = bot.trades.filter((t) => t.live);
  const running = bot.state !== "stopped";
  if (!running && open.length === 0) return null;
  if (purpose === "switch") {
    if (bot.loginId !== scope.loginId) return null;
    if (scope.simulated && open.length === 0) return null;
  }
  const markets = [...new Set(open.map((t) => findMarket(t.symbolCode)?.label ?? t.symbolCode))];
  return { name: bot.name, running, paused: bot.state === "paused", openTrades: open.length, markets };
}

/**
 * Stops the bot, sells every live trade and resolves once none of either is live and the closed
 * sessions are journalled; rejects when some trades are still open after `waitMs` (a journal step
 * still due then does not hold the user back).
 */
export function closeAllAndWait(
  source: LiveTradesSource | null,
  bot: BotWorkSource | null = null,
  options: { waitMs?: number; timers?: Timers; simulated?: boolean } = {},
): Promise<void> {
  const { waitMs = CLOSE_ALL_WAIT_MS, timers = realTimers, simulated = false } = options;
  const stillLive = () => manualSummary(source).count + botLiveTrades(bot?.current() ?? null);
  return new Promise<void>((resolve, reject) => {
    let done = false;
    const releases: (() => void)[] = [];
    const finish = (ok: boolean) => {
      if (done) return;
      done = true;
      for (const release of releases) release();
      timers.clearTimeout(timer);
      if (ok) resolve();
      else reject(new Error(stillOpenText(stillLive(), simulated)));
    };
    const check = () => {
      if (stillLive() === 0 && (source?.getSnapshot().trades.length ?? 0) === 0) finish(true);
    };
    const timer = timers.setTimeout(() => finish(stillLive() === 0), waitMs);
    if (source !== null) releases.push(source.subscribe(check));
    if (bot !== null) {
      releases.push(bot.subscribe(check));
      const attached = bot.current();
      if (attached !== null && attached.state !== "stopped") bot.stop(CLOSE_ALL_STOP_REASON);
    }
    // Sells that settled (refused or answered) end the wait early only when nothing stays live;
    // otherwise the broker's close reports may still be on their way.
    if (source !== null) void source.closeAllPositions().then(check, check);
    check();
  });
}

/** The shell's view of the manual trades, the bot and the login in use. */
export function liveWorkSeam(
  source: LiveTradesSource | null,
  bot: BotWorkSource | null = null,
  scope: () => LiveWorkScope = () => ({ loginId: null, simulated: false }),
): ShellLiveTrades {
  return {
    summary: (purpose = "leave"): ShellLiveTradesSummary => {
      const now = scope();
      return {
        ...manualSummary(source),
        bot: botForQuestion(bot?.current() ?? null, purpose, now),
        simulated: now.simulated,
      };
    },
    // Only the bot the question named is stopped: a switch leaves a bot on another login alone.
    closeAll: (purpose = "leave") => {
      const now = scope();
      const named = botForQuestion(bot?.current() ?? null, purpose, now) !== null;
      return closeAllAndWait(source, named ? bot : null, { simulated: now.simulated });
    },
  };
}
