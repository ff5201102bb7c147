// Shared, reference-counted tick and candle feeds on the broker client: one broker subscription per
// symbol (ticks) and per symbol and granularity (candles), however many listeners join.
import type { BrokerMessage, ConnectionStatus } from "../broker/types";
import type { CandleEntry, CandleListener, CandleMessage, LoadingListener, TickListener } from "./types";

/** What the feeds need of the broker client. */
export interface FeedClient {
  subscribe: (request: Readonly<Record<string, unknown>>, listener: (msg: BrokerMessage) => void) => Promise<() => void>;
  onStatus: (listener: (status: ConnectionStatus) => void) => () => void;
}

export type FeedLog = Pick<Console, "debug" | "error">;

export interface TickFeed {
  listeners: Set<TickListener>;
  latestPrice: number | undefined;
  latestAt: number;
  latestSeq: number;
  unsub: (() => void) | undefined;
  pendingTeardown: boolean;
}

export interface CandleFeed {
  listeners: Set<CandleEntry>;
  unsub: (() => void) | undefined;
  offStatus: (() => void) | undefined;
  pendingTeardown: boolean;
  historyMsg: CandleMessage | undefined;
  lastMsg: CandleMessage | undefined;
  /** Counts start procedures, so an answer to a superseded subscribe is released, not kept. */
  generation: number;
  /** A subscribe is awaiting the broker's first answer. */
  inFlight: boolean;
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

export function createPriceFeeds(client: FeedClient, log: FeedLog = console, now: () => number = Date.now): PriceFeeds {
  const tickFeeds = new Map<string, TickFeed>();
  const candleFeeds = new Map<string, CandleFeed>();

  function createTickFeed(symbol: string): TickFeed {
    const feed: TickFeed = {
      listeners: new Set(),
      latestPrice: undefined,
      latestAt: 0,
      latestSeq: 0,
      unsub: undefined,
      pendingTeardown: false,
    };
    tickFeeds.set(symbol, feed);
    const onMessage = (msg: BrokerMessage): void => {
      const q = quoteOf(msg);
      if (!q) return;
      feed.latestPrice = q.quote;
      feed.latestAt = q.epoch !== undefined ? q.epoch * 1000 : now();
      feed.latestSeq += 1;
      for (const listener of [...feed.listeners]) listener(q.quote, feed.latestAt, feed.latestSeq);
    };
    client.subscribe({ ticks: symbol }, onMessage).then(
      (release) => {
        if (feed.pendingTeardown) {
          release();
          if (tickFeeds.get(symbol) === feed) tickFeeds.delete(symbol);
        } else {
          feed.unsub = release;
        }
      },
      (err: unknown) => {
        log.error(`[PriceFeed] ticks ${symbol}: subscribe failed`, err);
        if (tickFeeds.get(symbol) === feed) tickFeeds.delete(symbol);
      },
    );
    return feed;
  }

  function subscribeTicks(symbol: string, listener: TickListener): () => void {
    const feed = tickFeeds.get(symbol) ?? createTickFeed(symbol);
    feed.pendingTeardown = false;
    // A listener added twice is one listener; each join still answers with the latest price.
    feed.listeners.add(listener);
    log.debug(`[PriceFeed] ticks feed ${symbol}: ${feed.listeners.size} subscribers`);
    if (feed.latestPrice !== undefined) listener(feed.latestPrice, feed.latestAt, feed.latestSeq);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      feed.listeners.delete(listener);
      log.debug(`[PriceFeed] ticks feed ${symbol}: ${feed.listeners.size} subscribers`);
      if (feed.listeners.size > 0) return;
      if (feed.unsub) {
        const unsub = feed.unsub;
        feed.unsub = undefined;
        unsub();
        if (tickFeeds.get(symbol) === feed) tickFeeds.delete(symbol);
      } else {
        feed.pendingTeardown = true;
      }
    };
  }

  function getLatestPrice(symbol: string): number | undefined {
    return tickFeeds.get(symbol)?.latestPrice;
  }

  function endCandleFeed(key: string, feed: CandleFeed): void {
    feed.offStatus?.();
    feed.offStatus = undefined;
    const unsub = feed.unsub;
    feed.unsub = undefined;
    unsub?.();
    if (candleFeeds.get(key) === feed) candleFeeds.delete(key);
  }

  function startCandleFeed(key: string, feed: CandleFeed, symbol: string, granularity: number): void {
    if (feed.unsub) {
      const unsub = feed.unsub;
      feed.unsub = undefined;
      unsub();
    }
    for (const entry of [...feed.listeners]) entry.onLoadingChange?.(true);
    const generation = ++feed.generation;
    feed.inFlight = true;
    const onMessage = (msg: BrokerMessage): void => {
      if (generation !== feed.generation) return;
      const candleMsg = msg as CandleMessage;
      feed.lastMsg = candleMsg;
      if (!feed.historyMsg && Array.isArray(candleMsg.candles)) feed.historyMsg = candleMsg;
      for (const entry of [...feed.listeners]) {
        entry.onCandle(candleMsg);
        entry.onLoadingChange?.(false);
      }
    };
    const request = {
      ticks_history: symbol,
      style: "candles",
      granularity,
      count: CANDLE_COUNT,
      end: "latest",
      adjust_start_time: 1,
    };
    client.subscribe(request, onMessage).then(
      (release) => {
        if (generation !== feed.generation) {
          // A later start (a reconnect) superseded this subscribe while it was in flight.
          release();
          return;
        }
        feed.inFlight = false;
        feed.unsub = release;
        if (feed.pendingTeardown) endCandleFeed(key, feed);
      },
      (err: unknown) => {
        if (generation !== feed.generation) return;
        feed.inFlight = false;
        log.error("Candle stream error", err);
        for (const entry of [...feed.listeners]) entry.onLoadingChange?.(false);
        // With nobody left there is nothing to retry for.
        if (feed.pendingTeardown) endCandleFeed(key, feed);
      },
    );
  }

  function createCandleFeed(key: string, symbol: string, granularity: number): CandleFeed {
    const feed: CandleFeed = {
      listeners: new Set(),
      unsub: undefined,
      offStatus: undefined,
      pendingTeardown: false,
      historyMsg: undefined,
      lastMsg: undefined,
      generation: 0,
      inFlight: false,
    };
    candleFeeds.set(key, feed);
    // Renews the broker subscription on every (re)connection; runs at once when already connected.
    feed.offStatus = client.onStatus((status) => {
      if (status === "connected") startCandleFeed(key, feed, symbol, granularity);
    });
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
    feed.pendingTeardown = false;
    feed.listeners.add(entry);
    log.debug(`[PriceFeed] candles feed ${key}: ${feed.listeners.size} subscribers`);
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
    const joined = feed;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      joined.listeners.delete(entry);
      log.debug(`[PriceFeed] candles feed ${key}: ${joined.listeners.size} subscribers`);
      if (joined.listeners.size > 0) return;
      if (joined.unsub || !joined.inFlight) endCandleFeed(key, joined);
      else joined.pendingTeardown = true;
    };
  }

  return { tickFeeds, candleFeeds, subscribeTicks, getLatestPrice, subscribeCandles };
}
