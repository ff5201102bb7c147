import { describe, expect, it, vi } from "vitest";
import { DerivWsClient } from "../broker/derivWs";
import { fakeBroker, type FakeBrokerSocket } from "../broker/fakeBrokerSocket";
import type { BrokerMessage, ConnectionStatus } from "../broker/types";
import { createPriceFeeds, type FeedClient } from "./feeds";
import type { CandleMessage } from "./types";

interface PendingSubscribe {
  request: Readonly<Record<string, unknown>>;
  listener: (msg: BrokerMessage) => void;
  establish: () => void;
  fail: (err: unknown) => void;
  releases: number;
}

/** Stands in for the broker client: subscribes wait until the test establishes or fails them. */
class FakeBrokerClient implements FeedClient {
  status: ConnectionStatus = "connected";
  readonly statusListeners = new Set<(s: ConnectionStatus) => void>();
  readonly subscribes: PendingSubscribe[] = [];

  subscribe(request: Readonly<Record<string, unknown>>, listener: (msg: BrokerMessage) => void): Promise<() => void> {
    return new Promise((resolve, reject) => {
      const sub: PendingSubscribe = {
        request,
        listener,
        establish: () => resolve(() => void (sub.releases += 1)),
        fail: reject,
        releases: 0,
      };
      this.subscribes.push(sub);
    });
  }

  onStatus(listener: (s: ConnectionStatus) => void): () => void {
    this.statusListeners.add(listener);
    listener(this.status);
    return () => void this.statusListeners.delete(listener);
  }

  setStatus(status: ConnectionStatus): void {
    this.status = status;
    for (const l of [...this.statusListeners]) l(status);
  }

  last(): PendingSubscribe {
    const sub = this.subscribes[this.subscribes.length - 1];
    if (!sub) throw new Error("no subscribe was made");
    return sub;
  }
}

const flush = () => new Promise<void>((r) => setTimeout(r, 0));
const tick = (quote: number | string, epoch?: number): BrokerMessage => ({ tick: { quote, ...(epoch ? { epoch } : {}) } });
const history = (closes: number[]): CandleMessage => ({
  candles: closes.map((c, i) => ({ epoch: 60 * i, open: c, high: c, low: c, close: c })),
});
const ohlc = (close: number): CandleMessage => ({ ohlc: { open_time: "600", open: 1, high: close, low: 1, close } });

function setup() {
  const client = new FakeBrokerClient();
  const log = { debug: () => {}, error: vi.fn() };
  return { client, log, feeds: createPriceFeeds(client, log, () => 5_000) };
}

describe("tick feeds", () => {
  it("share one broker subscription and give a joiner the latest price at once", async () => {
    const { client, feeds } = setup();
    const a: number[][] = [];
    const b: number[][] = [];
    feeds.subscribeTicks("BOOM500", (...v) => a.push(v));
    feeds.subscribeTicks("BOOM500", (...v) => b.push(v));
    expect(client.subscribes.map((s) => s.request)).toEqual([{ ticks: "BOOM500" }]);
    client.last().establish();
    await flush();
    client.last().listener(tick("2920.125", 1_700_000_000));
    client.last().listener({ msg_type: "ticks" }); // no quote: ignored
    client.last().listener(tick(2921));
    expect(a).toEqual([[2920.125, 1_700_000_000_000, 1], [2921, 5_000, 2]]);
    expect(b).toEqual(a);
    const c: number[][] = [];
    feeds.subscribeTicks("BOOM500", (...v) => c.push(v));
    expect(c).toEqual([[2921, 5_000, 2]]);
    expect(feeds.getLatestPrice("BOOM500")).toBe(2921);
    expect(client.subscribes).toHaveLength(1);
  });

  it("answers getLatestPrice for an unwatched symbol with nothing and starts no feed", () => {
    const { client, feeds } = setup();
    expect(feeds.getLatestPrice("CRASH500")).toBeUndefined();
    expect(client.subscribes).toHaveLength(0);
    expect(feeds.tickFeeds.size).toBe(0);
  });

  it("ends a subscription whose last listener left while it was in flight", async () => {
    const { client, feeds } = setup();
    const release = feeds.subscribeTicks("BOOM500", () => {});
    release();
    release(); // twice is harmless
    expect(feeds.tickFeeds.has("BOOM500")).toBe(true);
    client.last().establish();
    await flush();
    expect(client.last().releases).toBe(1);
    expect(feeds.tickFeeds.has("BOOM500")).toBe(false);
  });

  it("keeps the feed when a new listener arrives before the subscription is established", async () => {
    const { client, feeds } = setup();
    feeds.subscribeTicks("BOOM500", () => {})();
    const got: number[] = [];
    const release = feeds.subscribeTicks("BOOM500", (p) => got.push(p));
    client.last().establish();
    await flush();
    expect(client.last().releases).toBe(0);
    client.last().listener(tick(10, 1));
    expect(got).toEqual([10]);
    release();
    expect(client.last().releases).toBe(1);
    expect(feeds.tickFeeds.size).toBe(0);
    expect(client.subscribes).toHaveLength(1);
  });

  it("drops a feed whose subscription failed, so the next listener tries again", async () => {
    const { client, feeds, log } = setup();
    feeds.subscribeTicks("CRASH300N", () => {});
    client.last().fail(new Error("MarketIsClosed"));
    await flush();
    expect(log.error).toHaveBeenCalledWith("[PriceFeed] ticks CRASH300N: subscribe failed", expect.any(Error));
    expect(feeds.tickFeeds.has("CRASH300N")).toBe(false);
    feeds.subscribeTicks("CRASH300N", () => {});
    expect(client.subscribes).toHaveLength(2);
  });
});

describe("candle feeds", () => {
  function watch(feeds: ReturnType<typeof createPriceFeeds>, symbol = "BOOM500") {
    const events: Array<CandleMessage | boolean> = [];
    const release = feeds.subscribeCandles(symbol, 60, (m) => events.push(m), (l) => events.push(l));
    return { events, release };
  }

  it("send the candle request once and replay history, then the newest message, to late joiners", async () => {
    const { client, feeds } = setup();
    const first = watch(feeds);
    expect(client.subscribes.map((s) => s.request)).toEqual([
      { ticks_history: "BOOM500", style: "candles", granularity: 60, count: 200, end: "latest", adjust_start_time: 1 },
    ]);
    expect(first.events).toEqual([true]);
    const hist = history([1, 2]);
    client.last().listener(hist);
    client.last().establish();
    await flush();

    const early = watch(feeds);
    expect(early.events).toEqual([hist, false]); // no live update yet: history once

    const update = ohlc(3);
    client.last().listener(update);
    const late = watch(feeds);
    expect(late.events).toEqual([hist, false, update, false]);
    expect(first.events).toEqual([true, hist, false, update, false]);
    expect(client.subscribes).toHaveLength(1);
  });

  it("renew the subscription after a reconnect: one new request, loading true, then false with the fresh history", async () => {
    const { client, feeds } = setup();
    const w = watch(feeds);
    const hist = history([1]);
    client.last().listener(hist);
    client.last().establish();
    await flush();
    client.last().listener(ohlc(2));
    const original = client.last();

    client.setStatus("disconnected");
    client.setStatus("connecting");
    expect(client.subscribes).toHaveLength(1);
    w.events.length = 0;
    client.setStatus("connected");
    expect(original.releases).toBe(1);
    expect(client.subscribes).toHaveLength(2);
    expect(client.last().request.ticks_history).toBe("BOOM500");
    expect(w.events).toEqual([true]);
    const fresh = history([5]);
    client.last().listener(fresh);
    expect(w.events).toEqual([true, fresh, false]);

    // historyMsg stays the first history ever received; the newest is the fresh one.
    const late = watch(feeds);
    expect(late.events).toEqual([hist, false, fresh, false]);
  });

  it("release a subscribe that a reconnect superseded while it was in flight", async () => {
    const { client, feeds } = setup();
    const w = watch(feeds);
    const stale = client.last();
    client.setStatus("disconnected");
    client.setStatus("connected");
    const current = client.last();
    stale.establish();
    current.establish();
    await flush();
    expect(stale.releases).toBe(1);
    stale.listener(history([9])); // a late message from the old stream is not delivered
    expect(w.events).toEqual([true, true]);
    w.release();
    expect(current.releases).toBe(1);
    expect(feeds.candleFeeds.size).toBe(0);
  });

  it("start only once connected, and end themselves when the last listener left before the answer", async () => {
    const { client, feeds } = setup();
    client.setStatus("disconnected");
    const w = watch(feeds);
    expect(client.subscribes).toHaveLength(0);
    client.setStatus("connected");
    expect(client.subscribes).toHaveLength(1);
    w.release();
    expect(feeds.candleFeeds.size).toBe(1);
    client.last().establish();
    await flush();
    expect(client.last().releases).toBe(1);
    expect(client.statusListeners.size).toBe(0);
    expect(feeds.candleFeeds.size).toBe(0);
  });

  it("report a failed subscription as loading ended and retry on the next connection", async () => {
    const { client, feeds, log } = setup();
    const w = watch(feeds);
    client.last().fail(new Error("boom"));
    await flush();
    expect(log.error).toHaveBeenCalledWith("Candle stream error", expect.any(Error));
    expect(w.events).toEqual([true, false]);
    expect(feeds.candleFeeds.size).toBe(1);
    client.setStatus("disconnected");
    client.setStatus("connected");
    expect(client.subscribes).toHaveLength(2);
  });

  it("drop a feed that is waiting for a connection when its last listener leaves", () => {
    const { client, feeds } = setup();
    client.setStatus("disconnected");
    watch(feeds).release();
    expect(feeds.candleFeeds.size).toBe(0);
    expect(client.statusListeners.size).toBe(0);
  });

  it("keep feeds of different granularities apart", () => {
    const { client, feeds } = setup();
    feeds.subscribeCandles("BOOM500", 60, () => {});
    feeds.subscribeCandles("BOOM500", 300, () => {});
    expect(client.subscribes.map((s) => s.request.granularity)).toEqual([60, 300]);
  });
});


describe("candle feeds on the broker client", () => {
  it("send exactly one new history request on the new socket after a drop, and no stale listener keeps the old stream", async () => {
    vi.useFakeTimers();
    try {
      const broker = fakeBroker();
      const client = new DerivWsClient({ WebSocketImpl: broker.Impl, publicUrl: "ws://127.0.0.1:1/ws", log: { info: () => {}, warn: () => {}, error: () => {} } });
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
      feeds.subscribeCandles("BOOM500", 60, (m) => events.push(m), (l) => events.push(l));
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
