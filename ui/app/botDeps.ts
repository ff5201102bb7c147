// What a bot runs on in the application: the execution engine and the market feeds of its kind (a
// simulated bot trades on the simulated market and reads its prices and candles there; any other
// trades through the broker and reads the broker's shared feeds), the broker connection, the
// journal, the Varnel server's bot calls, the sounds, real timers and the stored run.
import type { BotFeeds, BotRunStore, BotSessionDeps } from "../bots/botTypes";
import { localRunStore } from "../bots/botStorage";
import { derivWs } from "../broker/derivWs";
import { getLatestPrice, subscribeCandles, subscribeTicks } from "../market/priceFeed";
import { getSimLatestPrice, subscribeSimCandles, subscribeSimTicks } from "../market/simMarket";
import type { ContractBook } from "../trading/contractBook";
import { todaysSessions } from "../trading/dailyStats";
import { appendSession, appendTradeHistory, onSessionsChange } from "../trading/journal";
import { liveEngine } from "../trading/liveEngine";
import { simEngine } from "../trading/simEngine";
import { playCloseSound, playPlacementChime } from "../trading/sounds";
import type { SignalDirection } from "../vendor/apiTypes";
import { tradingApi } from "../vendor/serverApiTrading";
import { sharedContractBook } from "./sharedContractBook";

/** The application's pieces a bot's deps are made of; tests hand in their own. */
export interface BotDepsPieces {
  simEngine: BotSessionDeps["engine"];
  liveEngine: BotSessionDeps["engine"];
  simFeeds: BotFeeds;
  brokerFeeds: BotFeeds;
  broker: BotSessionDeps["broker"];
  journal: BotSessionDeps["journal"];
  api: {
    botEvent(text: string): Promise<unknown>;
    setupHunterSignalLookup(
      symbol: string,
      direction: SignalDirection,
      triggerEpoch: number,
    ): Promise<{ signal_event_id: number | null } | null | undefined>;
  };
  sounds: BotSessionDeps["sounds"];
  timers: BotSessionDeps["timers"];
  runStore: () => BotRunStore;
  newSessionId: () => string;
  /** The book shared with manual sessions; a bot keeps a book of its own without it. */
  book?: ContractBook;
}

export const appBotPieces: BotDepsPieces = {
  simEngine,
  liveEngine,
  simFeeds: { subscribeTicks: subscribeSimTicks, getLatestPrice: getSimLatestPrice, subscribeCandles: subscribeSimCandles },
  brokerFeeds: { subscribeTicks, getLatestPrice, subscribeCandles },
  broker: {
    onStatus: (listener) => derivWs.onStatus(listener),
    send: (request) => derivWs.send(request),
  },
  journal: {
    appendSession,
    appendTradeHistory,
    todaysSessions: () => todaysSessions(),
    onSessionsChange,
  },
  api: tradingApi,
  sounds: { playPlacementChime, playCloseSound },
  timers: {
    now: () => Date.now(),
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
  runStore: () => localRunStore(localStorage),
  newSessionId: () => crypto.randomUUID(),
  book: sharedContractBook,
};

/** The deps maker the bot context takes; `loginId` tells the broker login in use at any moment. */
export function botDepsFor(
  loginId: () => string | null,
  pieces: BotDepsPieces = appBotPieces,
): (config: { simulated: boolean }) => BotSessionDeps {
  return ({ simulated }) => ({
    engine: simulated ? pieces.simEngine : pieces.liveEngine,
    feeds: simulated ? pieces.simFeeds : pieces.brokerFeeds,
    broker: pieces.broker,
    loginId,
    journal: pieces.journal,
    server: {
      botEvent: (text) => pieces.api.botEvent(text),
      // The lookup is a background call: a failure, like an empty answer, is no signal event.
      setupHunterSignalLookup: async (symbol, direction, triggerEpoch) => {
        try {
          return (await pieces.api.setupHunterSignalLookup(symbol, direction, triggerEpoch)) ?? null;
        } catch {
          return null;
        }
      },
    },
    sounds: pieces.sounds,
    timers: pieces.timers,
    runStore: pieces.runStore(),
    newSessionId: pieces.newSessionId,
    ...(pieces.book ? { book: pieces.book } : {}),
  });
}
