// Tick and candle feeds on the broker client: one broker subscription per symbol (ticks) and per
// symbol and granularity (candles), however many listeners join (see SharedStream). What is the
// feeds' own: the latest price of a symbol, and the candle history, newest message and loading state
// a chart needs when it joins or when the feed is renewed after a reconnect.
import type { BrokerMessage, ConnectionStatus } from "../broker/types";
import { SharedStream } from "./sharedStream";
import type { CandleEntry, CandleListener, CandleMessage, LoadingListener, TickListener } from "./types";

/** What the feeds need of the broker client. */
export interface FeedClient {
  subscribe: (request: Readonly<Record<string, unknown>>, listener: (msg: BrokerMessage) => void) => Promise<() => void>;
  onStatus: (listener: (status: ConnectionStatus) => void) => () => void;
}

export type FeedLog = Pick<Console, "debug" | "error">;

export interface TickFeed {
  stream: SharedStream<TickListener>;
  latestPrice: number | undefined;
  latestAt: number;
  latestSeq: number;
}

export interface CandleFeed {
  stream: SharedStream<CandleEntry>;
  /** The first history ever received: a joiner gets it, then the newest message. */
  historyMsg: CandleMessage | undefined;
  lastMsg: CandleMessage | undefined;
}

export interface PriceFeeds {
  tickFeeds: Map<string, TickFeed>;
  candleFeeds: Map<string, CandleFeed>;
  subscribeTicks: (symbol: string, listener: TickListener) => () => void;
  getLatestPrice: (symbol: string) => number | undefined;
  subscribeCandles: (
    symbol: string,
    granularity: number,
    onCandle: CandleListener,
    onLoadingChange?: LoadingListener,
  ) => () => void;
}

const CANDLE_COUNT = 200;

function quoteOf(msg: BrokerMessage): { quote: number; epoch: number | undefined } | undefined {
  const tick = msg.tick;
  if (typeof tick !== "object" || tick === null) return undefined;
  const { quote, epoch } = tick as { quote?: unknown; epoch?: unknown };
  if (quote === undefined || quote === null || quote === "") return undefined;
  const value = Number(quote);
  if (!Number.isFinite(value)) return undefined;
  const at = epoch === undefined || epoch === null ? undefined : Number(epoch);
  return { quote: value, epoch: at !== undefined && Number.isFinite(at) ? at : undefined };
}

function candleRequest(symbol: string, granularity: number): Readonly<Record<string, unknown>> {
  return { ticks_history: symbol, style: "candles", granularity, count: CANDLE_COUNT, end: "latest", adjust_start_time: 1 };
}

/** Removes the feed from its map unless a newer feed already serves the key. */
function removeFeed<F>(feeds: Map<string, F>, key: string, feed: F): void {
  if (feeds.get(key) === feed) feeds.delete(key);
}

export function createPriceFeeds(client: FeedClient, log: FeedLog = console, now: () => number = Date.now): PriceFeeds {
  const tickFeeds = new Map<string, TickFeed>();
  const candleFeeds = new Map<string, CandleFeed>();

  function createTickFeed(symbol: string): TickFeed {
    const stream = new SharedStream<TickListener>(
      (deliver) => client.subscribe({ ticks: symbol }, deliver),
      {
        message: (msg, listeners) => {
          const q = quoteOf(msg);
          if (!q) return;
          feed.latestPrice = q.quote;
          feed.latestAt = q.epoch !== undefined ? q.epoch * 1000 : now();
          feed.latestSeq += 1;
          for (const listener of [...listeners]) listener(q.quote, feed.latestAt, feed.latestSeq);
        },
        failed: (err) => log.error(`[PriceFeed] ticks ${symbol}: subscribe failed`, err),
        ended: () => removeFeed(tickFeeds, symbol, feed),
      },
      undefined,
    );
    const feed: TickFeed = { stream, latestPrice: undefined, latestAt: 0, latestSeq: 0 };
    tickFeeds.set(symbol, feed);
    return feed;
  }

  function subscribeTicks(symbol: string, listener: TickListener): () => void {
    const feed = tickFeeds.get(symbol) ?? createTickFeed(symbol);
    // A listener added twice is one listener; each join still answers with the latest price.
    const leave = feed.stream.join(listener);
    log.debug(`[PriceFeed] ticks feed ${symbol}: ${feed.stream.listeners.size} subscribers`);
    if (feed.latestPrice !== undefined) listener(feed.latestPrice, feed.latestAt, feed.latestSeq);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      leave();
      log.debug(`[PriceFeed] ticks feed ${symbol}: ${feed.stream.listeners.size} subscribers`);
    };
  }

  function getLatestPrice(symbol: string): number | undefined {
    return tickFeeds.get(symbol)?.latestPrice;
  }

  function createCandleFeed(key: string, symbol: string, granularity: number): CandleFeed {
    const state: Omit<CandleFeed, "stream"> = { historyMsg: undefined, lastMsg: undefined };
    const stream = new SharedStream<CandleEntry>(
      (deliver) => client.subscribe(candleRequest(symbol, granularity), deliver),
      {
        opening: (entries) => {
          for (const entry of [...entries]) entry.onLoadingChange?.(true);
        },
        message: (msg, entries) => {
          const candleMsg = msg as CandleMessage;
          state.lastMsg = candleMsg;
          if (!state.historyMsg && Array.isArray(candleMsg.candles)) state.historyMsg = candleMsg;
          for (const entry of [...entries]) {
            entry.onCandle(candleMsg);
            entry.onLoadingChange?.(false);
          }
        },
        failed: (err) => {
          log.error("Candle stream error", err);
          for (const entry of [...stream.listeners]) entry.onLoadingChange?.(false);
        },
        ended: () => removeFeed(candleFeeds, key, feed),
      },
      // Renews the broker subscription on every (re)connection; opens at once when already connected.
      (listener) => client.onStatus(listener),
    );
    const feed: CandleFeed = Object.assign(state, { stream });
    candleFeeds.set(key, feed);
    return feed;
  }

  function subscribeCandles(
    symbol: string,
    granularity: number,
    onCandle: CandleListener,
    onLoadingChange?: LoadingListener,
  ): () => void {
    const key = `${symbol}:${granularity}`;
    const entry: CandleEntry = onLoadingChange ? { onCandle, onLoadingChange } : { onCandle };
    const feed = candleFeeds.get(key) ?? createCandleFeed(key, symbol, granularity);
    const leave = feed.stream.join(entry);
    log.debug(`[PriceFeed] candles feed ${key}: ${feed.stream.listeners.size} subscribers`);
    if (feed.historyMsg) {
      onCandle(feed.historyMsg);
      onLoadingChange?.(false);
      if (feed.lastMsg && feed.lastMsg !== feed.historyMsg) {
        onCandle(feed.lastMsg);
        onLoadingChange?.(false);
      }
    } else {
      onLoadingChange?.(true);
    }
    let released = false;
    return () => {
      if (released) return;
      released = true;
      leave();
      log.debug(`[PriceFeed] candles feed ${key}: ${feed.stream.listeners.size} subscribers`);
    };
  }

  return { tickFeeds, candleFeeds, subscribeTicks, getLatestPrice, subscribeCandles };
}
