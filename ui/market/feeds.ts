// Tick and candle feeds on the broker client. Every local listener subscribes on the client itself:
// the client shares one broker stream per request, replays it to late joiners, forgets it when the
// last listener leaves and restores it after each reconnect. What the feeds keep is their own: the
// latest price of a symbol, and whether a candle feed is loading (no history yet on the current
// connection, e.g. from a reconnect until the restored stream's first answer).
import { BrokerError } from "../broker/brokerError";
import type { BrokerMessage, ConnectionStatus } from "../broker/types";
import type { CandleListener, CandleMessage, LoadingListener, TickListener } from "./types";

/** What the feeds need of the broker client. */
export interface FeedClient {
  subscribe: (request: Readonly<Record<string, unknown>>, listener: (msg: BrokerMessage) => void) => Promise<() => void>;
  onStatus: (listener: (status: ConnectionStatus) => void) => () => void;
}

export type FeedLog = Pick<Console, "debug" | "error">;

interface Price {
  quote: number;
  at: number;
  seq: number;
}

export interface TickFeed {
  /** Listeners holding the feed: from joining until their broker subscription is released. */
  holders: number;
  latestPrice: number | undefined;
  latestAt: number;
  latestSeq: number;
  /** The price each message carried, so a message replayed to a late joiner is not counted again. */
  prices: WeakMap<BrokerMessage, Price>;
  /** The newest sequence number each listener was given: a listener joined twice hears a price once. */
  given: WeakMap<TickListener, number>;
}

export interface CandleFeed {
  /** Listeners holding the feed: from joining until their broker subscription is released. */
  holders: number;
  /** A history has arrived on the current connection. */
  fresh: boolean;
  /** Histories already seen: a replay to a late joiner is not news of a fresh connection. */
  histories: WeakSet<BrokerMessage>;
  /** Told of each new connection: loading again, and a listener whose subscribe failed tries again. */
  watchers: Set<() => void>;
  status: ConnectionStatus | undefined;
  offStatus: () => void;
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

/** The connection went away under the subscribe: the next connection is the time to try again. */
function isConnectionError(e: unknown): boolean {
  return e instanceof BrokerError && (e.code === "Disconnected" || e.code === "NotConnected");
}

/** Removes the feed from its map unless a newer feed already serves the key. */
function removeFeed<F>(feeds: Map<string, F>, key: string, feed: F): void {
  if (feeds.get(key) === feed) feeds.delete(key);
}

/**
 * One listener's subscription on the client, released when the listener leaves, or as soon as it is
 * established if the listener left while it was in flight. `settled` is told when the subscription
 * holds nothing any more; `failed` when the subscribe failed while the listener was still there.
 */
class Subscription {
  private state: "idle" | "pending" | "live" | "left" | "done" = "idle";
  private release: (() => void) | undefined;

  constructor(
    private readonly open: () => Promise<() => void>,
    private readonly settled: () => void,
    private readonly failed: (err: unknown) => void,
  ) {}

  get idle(): boolean {
    return this.state === "idle";
  }

  get present(): boolean {
    return this.state !== "left" && this.state !== "done";
  }

  start(): void {
    this.state = "pending";
    this.open().then(
      (release) => {
        if (this.state === "left") {
          release();
          this.finish();
        } else {
          this.state = "live";
          this.release = release;
        }
      },
      (err: unknown) => {
        if (this.state === "left") {
          this.finish();
        } else {
          this.state = "idle";
          this.failed(err);
        }
      },
    );
  }

  /** Safe to call twice. */
  leave(): void {
    if (this.state === "pending") {
      this.state = "left";
    } else if (this.state === "live" || this.state === "idle") {
      this.release?.();
      this.finish();
    }
  }

  /** The subscribe failed and nobody will try again for this listener. */
  drop(): void {
    this.finish();
  }

  private finish(): void {
    this.state = "done";
    this.release = undefined;
    this.settled();
  }
}

export function createPriceFeeds(client: FeedClient, log: FeedLog = console, now: () => number = Date.now): PriceFeeds {
  const tickFeeds = new Map<string, TickFeed>();
  const candleFeeds = new Map<string, CandleFeed>();

  function priceOf(feed: TickFeed, msg: BrokerMessage): Price | undefined {
    const known = feed.prices.get(msg);
    if (known) return known;
    const q = quoteOf(msg);
    if (!q) return undefined;
    feed.latestPrice = q.quote;
    feed.latestAt = q.epoch !== undefined ? q.epoch * 1000 : now();
    feed.latestSeq += 1;
    const price = { quote: q.quote, at: feed.latestAt, seq: feed.latestSeq };
    feed.prices.set(msg, price);
    return price;
  }

  function subscribeTicks(symbol: string, listener: TickListener): () => void {
    let feed = tickFeeds.get(symbol);
    if (!feed) {
      feed = { holders: 0, latestPrice: undefined, latestAt: 0, latestSeq: 0, prices: new WeakMap(), given: new WeakMap() };
      tickFeeds.set(symbol, feed);
    }
    const tickFeed = feed;
    tickFeed.holders += 1;
    log.debug(`[PriceFeed] ticks feed ${symbol}: ${tickFeed.holders} subscribers`);
    const give = (price: Price): void => {
      if (price.seq <= (tickFeed.given.get(listener) ?? 0)) return;
      tickFeed.given.set(listener, price.seq);
      listener(price.quote, price.at, price.seq);
    };
    // A joiner hears the latest price at once; the client's replay of older messages is then old news.
    if (tickFeed.latestPrice !== undefined) {
      tickFeed.given.set(listener, tickFeed.latestSeq);
      listener(tickFeed.latestPrice, tickFeed.latestAt, tickFeed.latestSeq);
    }
    const sub = new Subscription(
      () =>
        client.subscribe({ ticks: symbol }, (msg) => {
          const price = priceOf(tickFeed, msg);
          if (price && sub.present) give(price);
        }),
      () => {
        tickFeed.holders -= 1;
        log.debug(`[PriceFeed] ticks feed ${symbol}: ${tickFeed.holders} subscribers`);
        if (tickFeed.holders === 0) removeFeed(tickFeeds, symbol, tickFeed);
      },
      (err) => {
        log.error(`[PriceFeed] ticks ${symbol}: subscribe failed`, err);
        sub.drop();
      },
    );
    sub.start();
    return () => sub.leave();
  }

  function getLatestPrice(symbol: string): number | undefined {
    return tickFeeds.get(symbol)?.latestPrice;
  }

  function createCandleFeed(key: string): CandleFeed {
    const feed: CandleFeed = {
      holders: 0,
      fresh: false,
      histories: new WeakSet(),
      watchers: new Set(),
      status: undefined,
      offStatus: () => {},
    };
    // Called at once with the current status.
    feed.offStatus = client.onStatus((status) => {
      const reconnected = status === "connected" && feed.status !== undefined && feed.status !== "connected";
      feed.status = status;
      if (!reconnected) return;
      // The client restores the streams; until the first answer on this connection the chart waits.
      feed.fresh = false;
      for (const watcher of [...feed.watchers]) watcher();
    });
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
    const feed = candleFeeds.get(key) ?? createCandleFeed(key);
    feed.holders += 1;
    log.debug(`[PriceFeed] candles feed ${key}: ${feed.holders} subscribers`);
    const sub = new Subscription(
      () =>
        client.subscribe(candleRequest(symbol, granularity), (msg) => {
          if (!sub.present) return;
          if (Array.isArray(msg.candles) && !feed.histories.has(msg)) {
            feed.histories.add(msg);
            feed.fresh = true;
          }
          onCandle(msg as CandleMessage);
          onLoadingChange?.(false);
        }),
      () => {
        feed.holders -= 1;
        log.debug(`[PriceFeed] candles feed ${key}: ${feed.holders} subscribers`);
        if (feed.holders > 0) return;
        feed.offStatus();
        removeFeed(candleFeeds, key, feed);
      },
      (err) => {
        // A lost connection is no error of the stream: the next connection tries again, still loading.
        if (isConnectionError(err)) return;
        log.error("Candle stream error", err);
        onLoadingChange?.(false);
      },
    );
    const watcher = (): void => {
      onLoadingChange?.(true);
      if (sub.idle) sub.start();
    };
    feed.watchers.add(watcher);
    // The client replays an existing stream at once, so "loading" must come before the subscribe.
    if (!feed.fresh) onLoadingChange?.(true);
    // Without a connection a subscribe would only fail; the next "connected" starts it.
    if (feed.status !== "disconnected") sub.start();
    return () => {
      feed.watchers.delete(watcher);
      sub.leave();
    };
  }

  return { tickFeeds, candleFeeds, subscribeTicks, getLatestPrice, subscribeCandles };
}
