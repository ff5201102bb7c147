import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DerivWsClient } from "../broker/derivWs";
import { fakeBroker, type FakeBrokerSocket } from "../broker/fakeBrokerSocket";
import type { BrokerMessage } from "../broker/types";
import { createPriceFeeds, type FeedClient } from "./feeds";
import type { CandleMessage } from "./types";

// The feeds run on the real broker client over a fake broker socket, so each case reads what went
// over the wire: the client shares streams, replays them to late joiners and restores them itself.

/** Lets pending promise continuations run. */
async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

const tick = (quote: number | string, epoch?: number): BrokerMessage => ({ tick: { quote, ...(epoch ? { epoch } : {}) } });
const history = (closes: number[]): CandleMessage => ({
  candles: closes.map((c, i) => ({ epoch: 60 * i, open: c, high: c, low: c, close: c })),
});
const ohlc = (close: number): CandleMessage => ({ ohlc: { open_time: "600", open: 1, high: close, low: 1, close } });
const CANDLE_REQUEST = {
  ticks_history: "BOOM500",
  style: "candles",
  granularity: 60,
  count: 200,
  end: "latest",
  adjust_start_time: 1,
};

/** Subscribe requests sent on the socket, without their req_id. */
function subscribes(socket: FakeBrokerSocket): Record<string, unknown>[] {
  return socket.sent.filter((r) => r.subscribe === 1).map(({ req_id: _id, ...r }) => r);
}

/** Stream ids the client asked the broker to forget. */
function forgets(socket: FakeBrokerSocket): unknown[] {
  return socket.sentWith("forget").map((r) => r.forget);
}

/** The broker answers the newest subscribe request: stream `id` starts with this message. */
function establish(socket: FakeBrokerSocket, id: string, body: Record<string, unknown> = {}): void {
  const req = socket.sent.filter((r) => r.subscribe === 1).at(-1);
  if (!req) throw new Error("no subscribe request");
  socket.answer(req.req_id, { ...body, subscription: { id } });
}

function refuse(socket: FakeBrokerSocket, code: string): void {
  const req = socket.sent.filter((r) => r.subscribe === 1).at(-1);
  if (!req) throw new Error("no subscribe request");
  socket.answer(req.req_id, { error: { code, message: code } });
}

function stream(socket: FakeBrokerSocket, id: string, body: Record<string, unknown>): void {
  socket.receive({ ...body, subscription: { id } });
}

function setup({ connected = true } = {}) {
  const broker = fakeBroker();
  const client = new DerivWsClient({
    WebSocketImpl: broker.Impl,
    publicUrl: "ws://127.0.0.1:9/ws",
    log: { info: () => {}, warn: () => {}, error: () => {} },
  });
  // Counts the feeds' status listeners still registered on the client.
  const statusListeners = new Set<() => void>();
  const feedClient: FeedClient = {
    subscribe: (request, listener) => client.subscribe(request, listener),
    onStatus: (listener) => {
      const off = client.onStatus(listener);
      const remove = (): void => {
        statusListeners.delete(remove);
        off();
      };
      statusListeners.add(remove);
      return remove;
    },
  };
  const log = { debug: () => {}, error: vi.fn() };
  const connect = (): void => {
    client.connectPublic();
    broker.latest().accept();
  };
  if (connected) connect();
  const feeds = createPriceFeeds(feedClient, log, () => 5_000);
  /** The socket drops; the client's next socket is made but not yet accepted. */
  const drop = async (): Promise<FakeBrokerSocket> => {
    const old = broker.latest();
    old.drop();
    await vi.advanceTimersByTimeAsync(1000);
    const next = broker.latest();
    expect(next).not.toBe(old);
    return next;
  };
  return { broker, client, log, feeds, statusListeners, connect, drop, socket: () => broker.latest() };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("tick feeds", () => {
  it("share one broker subscription and give a joiner the latest price at once", async () => {
    const { socket, feeds } = setup();
    const a: number[][] = [];
    const b: number[][] = [];
    feeds.subscribeTicks("BOOM500", (...v) => a.push(v));
    feeds.subscribeTicks("BOOM500", (...v) => b.push(v));
    expect(subscribes(socket())).toEqual([{ ticks: "BOOM500", subscribe: 1 }]);
    establish(socket(), "t1", tick("2920.125", 1_700_000_000));
    await flush();
    stream(socket(), "t1", { msg_type: "ticks" }); // no quote: ignored
    stream(socket(), "t1", tick(2921));
    expect(a).toEqual([
      [2920.125, 1_700_000_000_000, 1],
      [2921, 5_000, 2],
    ]);
    expect(b).toEqual(a);
    const c: number[][] = [];
    feeds.subscribeTicks("BOOM500", (...v) => c.push(v));
    expect(c).toEqual([[2921, 5_000, 2]]);
    expect(feeds.getLatestPrice("BOOM500")).toBe(2921);
    expect(subscribes(socket())).toHaveLength(1);
  });

  it("answers getLatestPrice for an unwatched symbol with nothing and starts no feed", () => {
    const { socket, feeds } = setup();
    expect(feeds.getLatestPrice("CRASH500")).toBeUndefined();
    expect(subscribes(socket())).toHaveLength(0);
    expect(feeds.tickFeeds.size).toBe(0);
  });

  it("ends a subscription whose last listener left while it was in flight", async () => {
    const { socket, feeds } = setup();
    const release = feeds.subscribeTicks("BOOM500", () => {});
    release();
    release(); // twice is harmless
    expect(feeds.tickFeeds.has("BOOM500")).toBe(true);
    establish(socket(), "t1");
    await flush();
    expect(forgets(socket())).toEqual(["t1"]);
    expect(feeds.tickFeeds.has("BOOM500")).toBe(false);
  });

  it("keeps the feed when a new listener arrives before the subscription is established", async () => {
    const { socket, feeds } = setup();
    feeds.subscribeTicks("BOOM500", () => {})();
    const got: number[] = [];
    const release = feeds.subscribeTicks("BOOM500", (p) => got.push(p));
    establish(socket(), "t1");
    await flush();
    expect(forgets(socket())).toEqual([]);
    stream(socket(), "t1", tick(10, 1));
    expect(got).toEqual([10]);
    release();
    expect(forgets(socket())).toEqual(["t1"]);
    expect(feeds.tickFeeds.size).toBe(0);
    expect(subscribes(socket())).toHaveLength(1);
  });

  it("drops a feed whose subscription failed, so the next listener tries again", async () => {
    const { socket, feeds, log } = setup();
    feeds.subscribeTicks("CRASH300N", () => {});
    refuse(socket(), "MarketIsClosed");
    await flush();
    expect(log.error).toHaveBeenCalledWith("[PriceFeed] ticks CRASH300N: subscribe failed", expect.any(Error));
    expect(feeds.tickFeeds.has("CRASH300N")).toBe(false);
    feeds.subscribeTicks("CRASH300N", () => {});
    expect(subscribes(socket())).toHaveLength(2);
  });
});

describe("candle feeds", () => {
  /** What a chart reads of a message: its history or its forming candle, without the envelope. */
  const content = (m: CandleMessage): CandleMessage => (m.candles ? { candles: m.candles } : m.ohlc ? { ohlc: m.ohlc } : {});

  function watch(feeds: ReturnType<typeof createPriceFeeds>, symbol = "BOOM500") {
    const events: Array<CandleMessage | boolean> = [];
    const release = feeds.subscribeCandles(
      symbol,
      60,
      (m) => events.push(content(m)),
      (l) => events.push(l),
    );
    return { events, release };
  }

  it("send the candle request once and replay history, then the newest message, to late joiners", async () => {
    const { socket, feeds } = setup();
    const first = watch(feeds);
    expect(subscribes(socket())).toEqual([{ ...CANDLE_REQUEST, subscribe: 1 }]);
    expect(first.events).toEqual([true]);
    const hist = history([1, 2]);
    establish(socket(), "c1", hist);
    await flush();

    const early = watch(feeds);
    expect(early.events).toEqual([hist, false]); // no live update yet: history once

    const update = ohlc(3);
    stream(socket(), "c1", update);
    const late = watch(feeds);
    expect(late.events).toEqual([hist, false, update, false]);
    expect(first.events).toEqual([true, hist, false, update, false]);
    expect(subscribes(socket())).toHaveLength(1);
  });

  it("renew the subscription after a reconnect: one new request, loading true, then false with the fresh history", async () => {
    const { socket, feeds, drop, broker } = setup();
    const w = watch(feeds);
    establish(socket(), "c1", history([1]));
    await flush();
    stream(socket(), "c1", ohlc(2));
    const original = socket();

    const second = await drop();
    expect(broker.sockets.flatMap(subscribes)).toHaveLength(1);
    w.events.length = 0;
    second.accept();
    await flush();
    expect(forgets(original)).toEqual([]); // the old stream went with its socket
    expect(subscribes(second)).toEqual([{ ...CANDLE_REQUEST, subscribe: 1 }]);
    expect(w.events).toEqual([true]);
    // Joining before the restored stream answers: loading, and the same request serves it.
    const during = watch(feeds);
    expect(during.events).toEqual([true]);
    expect(subscribes(second)).toHaveLength(1);
    const fresh = history([5]);
    establish(second, "c2", fresh);
    await flush();
    expect(w.events).toEqual([true, fresh, false]);
    expect(during.events).toEqual([true, fresh, false]);

    // A joiner gets the restored stream's history, which covers the gap, not the first one ever
    // received (the client replays the stream it has).
    const late = watch(feeds);
    expect(late.events).toEqual([fresh, false]);
  });

  it("release a subscribe that a reconnect superseded while it was in flight", async () => {
    const { socket, feeds, drop } = setup();
    const w = watch(feeds);
    const stale = socket();
    const current = await drop();
    current.accept();
    await flush();
    expect(subscribes(current)).toHaveLength(1);
    establish(stale, "c1", history([9])); // a late answer on the old socket is not delivered
    expect(w.events).toEqual([true, true]);
    establish(current, "c2", history([1]));
    await flush();
    expect(w.events).toEqual([true, true, history([1]), false]);
    w.release();
    expect(forgets(current)).toEqual(["c2"]);
    expect(feeds.candleFeeds.size).toBe(0);
  });

  it("start only once connected, and end themselves when the last listener left before the answer", async () => {
    const { socket, feeds, connect, broker, statusListeners } = setup({ connected: false });
    const w = watch(feeds);
    expect(broker.sockets.flatMap(subscribes)).toHaveLength(0);
    connect();
    expect(subscribes(socket())).toHaveLength(1);
    w.release();
    expect(feeds.candleFeeds.size).toBe(1);
    establish(socket(), "c1", history([1]));
    await flush();
    expect(forgets(socket())).toEqual(["c1"]);
    expect(statusListeners.size).toBe(0);
    expect(feeds.candleFeeds.size).toBe(0);
  });

  it("report a failed subscription as loading ended and retry on the next connection", async () => {
    const { socket, feeds, log, drop, broker } = setup();
    const w = watch(feeds);
    refuse(socket(), "MarketIsClosed");
    await flush();
    expect(log.error).toHaveBeenCalledWith("Candle stream error", expect.any(Error));
    expect(w.events).toEqual([true, false]);
    expect(feeds.candleFeeds.size).toBe(1);
    (await drop()).accept();
    await flush();
    expect(broker.sockets.flatMap(subscribes)).toHaveLength(2);
  });

  it("drop a feed that is waiting for a connection when its last listener leaves", () => {
    const { socket, feeds, connect, statusListeners } = setup({ connected: false });
    watch(feeds).release();
    expect(feeds.candleFeeds.size).toBe(0);
    expect(statusListeners.size).toBe(0);
    connect();
    expect(subscribes(socket())).toHaveLength(0);
  });

  it("keep feeds of different granularities apart", () => {
    const { socket, feeds } = setup();
    feeds.subscribeCandles("BOOM500", 60, () => {});
    feeds.subscribeCandles("BOOM500", 300, () => {});
    expect(subscribes(socket()).map((r) => r.granularity)).toEqual([60, 300]);
  });
});

describe("candle feeds on the broker client", () => {
  it("send exactly one new history request on the new socket after a drop, and no stale listener keeps the old stream", async () => {
    vi.useFakeTimers();
    try {
      const broker = fakeBroker();
      const client = new DerivWsClient({
        WebSocketImpl: broker.Impl,
        publicUrl: "ws://127.0.0.1:1/ws",
        log: { info: () => {}, warn: () => {}, error: () => {} },
      });
      let streams = 0;
      // Answers come back over the network: never inside the send that asked.
      const serve = (socket: FakeBrokerSocket) => {
        socket.onSend = (req) => {
          if ("ticks_history" in req) {
            streams += 1;
            const body = { ...history([streams]), subscription: { id: `s${streams}` } };
            setTimeout(() => socket.answer(req.req_id, body), 1);
          } else {
            setTimeout(() => socket.answer(req.req_id, {}), 1);
          }
        };
      };
      const feeds = createPriceFeeds(client, { debug: () => {}, error: vi.fn() });
      client.connectPublic();
      serve(broker.latest());
      broker.latest().accept();
      const events: Array<CandleMessage | boolean> = [];
      feeds.subscribeCandles(
        "BOOM500",
        60,
        (m) => events.push(m),
        (l) => events.push(l),
      );
      await vi.advanceTimersByTimeAsync(5);
      expect(broker.latest().sentWith("ticks_history")).toHaveLength(1);

      broker.latest().drop();
      await vi.advanceTimersByTimeAsync(1000);
      const second = broker.latest();
      expect(broker.sockets).toHaveLength(2);
      serve(second);
      events.length = 0;
      second.accept();
      await vi.advanceTimersByTimeAsync(5);
      expect(second.sentWith("ticks_history")).toHaveLength(1);
      expect(events[0]).toBe(true);
      expect(events.slice(-2)).toEqual([expect.objectContaining({ candles: [expect.objectContaining({ close: 2 })] }), false]);

      // The renewed stream reaches the listener once.
      events.length = 0;
      second.receive({ ohlc: { open_time: 60, open: 2, high: 3, low: 2, close: 3 }, subscription: { id: "s2" } });
      expect(events).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
