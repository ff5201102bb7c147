import { DerivWsClient, OTP_REFRESH_TIMEOUT_MS } from "./derivWs";
import { BrokerError, OtpRefusedError } from "./brokerError";
import { DerivApiError } from "./derivApiError";
import { fakeBroker, type FakeBrokerSocket, type SentRequest } from "./fakeBrokerSocket";
import type { BrokerMessage, ConnectionStatus } from "./types";

const PUBLIC_URL = "ws://127.0.0.1:9/trading/v1/options/ws/public";

function setup() {
  const broker = fakeBroker();
  const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const client = new DerivWsClient({ WebSocketImpl: broker.Impl, publicUrl: PUBLIC_URL, log });
  return { broker, client, log };
}

/** Lets pending promise continuations run. */
async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

async function connected() {
  const t = setup();
  t.client.connectPublic();
  t.broker.latest().accept();
  await flush();
  return t;
}

function ticksAnswer(id: string, quote: number): Record<string, unknown> {
  return { msg_type: "tick", subscription: { id }, tick: { quote, symbol: "BOOM500", id } };
}

/** Answers the newest subscribe request for `ticks` on the socket with a new stream id. */
function acceptStream(socket: FakeBrokerSocket, id: string, quote = 1): SentRequest {
  const req = socket.sentWith("subscribe").at(-1);
  if (!req) throw new Error("no subscribe request");
  socket.answer(req.req_id, ticksAnswer(id, quote));
  return req;
}

function quotes(calls: BrokerMessage[][]): unknown[] {
  return calls.map(([m]) => (m?.tick as { quote?: number } | undefined)?.quote);
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("requests", () => {
  it("fails at once without a socket", async () => {
    const { client, broker } = setup();
    await expect(client.send({ ping: 1 })).rejects.toMatchObject({ code: "NotConnected", message: "Not connected to Deriv" });
    expect(broker.sockets).toHaveLength(0);
  });

  it("numbers requests, overwrites a caller's req_id and completes with the whole answer", async () => {
    const { client, broker } = await connected();
    const socket = broker.latest();
    const first = client.send({ ticks_history: "BOOM500", req_id: 99 });
    const second = client.send({ balance: 1 });
    expect(socket.sent.map((r) => r.req_id)).toEqual([1, 2]);
    socket.answer(2, { msg_type: "balance", balance: 10 });
    socket.answer(1, { msg_type: "history", candles: [] });
    await expect(first).resolves.toEqual({ msg_type: "history", candles: [], req_id: 1 });
    await expect(second).resolves.toMatchObject({ balance: 10 });
  });

  it("never resets request numbers across sockets", async () => {
    const { client, broker } = await connected();
    void client.send({ a: 1 }).catch(() => {});
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    broker.latest().accept();
    void client.send({ b: 1 }).catch(() => {});
    expect(broker.latest().last()).toEqual({ b: 1, req_id: 2 });
  });

  it("fails with the broker's own error object", async () => {
    const { client, broker } = await connected();
    const p = client.send({ buy: "x", price: 1 });
    broker.latest().answer(1, {
      msg_type: "buy",
      error: { code: "InvalidContractProposal", message: "Unknown contract proposal", details: { x: 1 } },
    });
    const err = await p.catch((e: unknown) => e);
    expect(err).toBeInstanceOf(BrokerError);
    expect(err).toMatchObject({
      code: "InvalidContractProposal",
      message: "Unknown contract proposal",
      fields: { details: { x: 1 } },
    });
  });

  it("holds a request made while connecting and sends it once the socket opens", async () => {
    const { client, broker } = setup();
    client.connectPublic();
    const p = client.send({ ping: 1 });
    const socket = broker.latest();
    expect(socket.sent).toHaveLength(0);
    socket.accept();
    expect(socket.sent).toEqual([{ ping: 1, req_id: 1 }]);
    socket.answer(1, { ping: "pong" });
    await expect(p).resolves.toMatchObject({ ping: "pong" });
  });

  it.each([
    ["a close", (s: FakeBrokerSocket) => s.drop()],
    ["an error", (s: FakeBrokerSocket) => s.fail()],
  ])("reports a socket that ends in %s before opening", async (_name, end) => {
    const { client, broker } = setup();
    client.connectPublic();
    const p = client.send({ ping: 1 });
    end(broker.latest());
    await expect(p).rejects.toMatchObject({ code: "NotConnected", message: "Connection closed before it opened" });
  });

  it("fails held requests when a new connect replaces the connecting socket", async () => {
    const { client } = setup();
    client.connectPublic();
    const p = client.send({ ping: 1 });
    client.connectPublic();
    await expect(p).rejects.toMatchObject({ message: "Connection closed before it opened" });
  });

  it.each([
    ["the socket drops", (t: Awaited<ReturnType<typeof connected>>) => t.broker.latest().drop()],
    ["a connect replaces the socket", (t: Awaited<ReturnType<typeof connected>>) => t.client.connectPublic()],
    ["the user logs out", (t: Awaited<ReturnType<typeof connected>>) => t.client.logout()],
  ])("fails every waiting request with Connection lost when %s", async (_name, end) => {
    const t = await connected();
    const waiting = [t.client.send({ a: 1 }), t.client.send({ b: 1 })];
    end(t);
    for (const p of waiting) await expect(p).rejects.toMatchObject({ code: "Disconnected", message: "Connection lost" });
  });

  it("drops messages that answer nothing and belong to no stream, and text that is not JSON", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    const sub = client.subscribe({ ticks: "BOOM500" }, listener);
    const socket = broker.latest();
    acceptStream(socket, "s1");
    await sub;
    listener.mockClear();
    expect(() => {
      socket.receive({ req_id: 77, ping: "pong" });
      socket.receive(ticksAnswer("other", 5));
      socket.receiveText("{not json");
      socket.receiveText("[1,2]");
    }).not.toThrow();
    expect(listener).not.toHaveBeenCalled();
  });

  it("pings every 30 s while open and stops when the socket closes", async () => {
    const { broker } = await connected();
    const socket = broker.latest();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(socket.sentWith("ping")).toEqual([
      { ping: 1, req_id: 1 },
      { ping: 1, req_id: 2 },
    ]);
    socket.drop();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(socket.sentWith("ping")).toHaveLength(2);
  });
});

describe("status", () => {
  it("reports the current status at once, then every change to all listeners in registration order", async () => {
    const { client, broker } = setup();
    const seen: string[] = [];
    client.onStatus((s) => seen.push(`a:${s}`));
    const off = client.onStatus((s) => seen.push(`b:${s}`));
    client.connectPublic();
    broker.latest().accept();
    client.connectPublic(); // replacing an open socket goes straight to connecting
    off();
    broker.latest().drop();
    expect(seen).toEqual([
      "a:disconnected",
      "b:disconnected",
      "a:connecting",
      "b:connecting",
      "a:connected",
      "b:connected",
      "a:connecting",
      "b:connecting",
      "a:disconnected",
    ]);
    expect(client.status).toBe("disconnected");
  });

  it("keeps notifying the others when one status listener throws", async () => {
    const { client, log } = setup();
    const seen: ConnectionStatus[] = [];
    client.onStatus((s) => {
      if (s === "connecting") throw new Error("boom");
    });
    client.onStatus((s) => seen.push(s));
    client.connectPublic();
    expect(seen).toEqual(["disconnected", "connecting"]);
    expect(log.error).toHaveBeenCalled();
  });

  it("runs status listeners before restoring, so a feed renewing itself on connected makes one stream", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    let release = await (async () => {
      const p = client.subscribe({ ticks: "BOOM500" }, listener);
      acceptStream(broker.latest(), "old");
      return p;
    })();
    let renewal: Promise<() => void> | null = null;
    broker.latest().drop();
    client.onStatus((s) => {
      if (s !== "connected") return;
      release();
      renewal = client.subscribe({ ticks: "BOOM500" }, listener);
    });
    await vi.advanceTimersByTimeAsync(1000);
    const socket = broker.latest();
    socket.accept();
    await flush();
    expect(socket.sentWith("subscribe")).toHaveLength(1);
    expect(socket.sentWith("forget")).toEqual([expect.objectContaining({ forget: "old" })]);
    acceptStream(socket, "new", 7);
    if (!renewal) throw new Error("no renewal");
    // The status callback assigns renewal, which the type checker cannot see from here.
    // eslint-disable-next-line @typescript-eslint/await-thenable
    release = await renewal;
    expect(quotes(listener.mock.calls).at(-1)).toBe(7);
  });
});

describe("subscriptions", () => {
  it("delivers the first answer by replay and then the stream", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    const p = client.subscribe({ ticks: "BOOM500", subscribe: 1 }, listener);
    const socket = broker.latest();
    expect(socket.last()).toEqual({ ticks: "BOOM500", subscribe: 1, req_id: 1 });
    acceptStream(socket, "s1", 1);
    socket.receive(ticksAnswer("s1", 2)); // arrives right behind the answer, before any await
    await p;
    socket.receive(ticksAnswer("s1", 3));
    expect(quotes(listener.mock.calls)).toEqual([1, 2, 3]);
  });

  it("shares one stream among requests with the same fields in any order and replays to late listeners", async () => {
    const { client, broker } = await connected();
    const socket = broker.latest();
    const a = vi.fn();
    const b = vi.fn();
    const c = vi.fn();
    const pa = client.subscribe({ ticks_history: "BOOM500", style: "candles", granularity: 60 }, a);
    acceptStream(socket, "s1", 1);
    await pa;
    await client.subscribe({ granularity: 60, style: "candles", ticks_history: "BOOM500" }, b);
    expect(quotes(b.mock.calls)).toEqual([1]); // history only: no streamed message yet
    socket.receive(ticksAnswer("s1", 2));
    await client.subscribe({ style: "candles", granularity: 60, ticks_history: "BOOM500" }, c);
    expect(socket.sentWith("subscribe")).toHaveLength(1);
    expect(quotes(a.mock.calls)).toEqual([1, 2]);
    expect(quotes(b.mock.calls)).toEqual([1, 2]);
    expect(quotes(c.mock.calls)).toEqual([1, 2]); // history, then the newest
  });

  it("sends one request for overlapping subscribes of the same request", async () => {
    const { client, broker } = await connected();
    const a = vi.fn();
    const b = vi.fn();
    const both = Promise.all([client.subscribe({ ticks: "BOOM500" }, a), client.subscribe({ ticks: "BOOM500" }, b)]);
    acceptStream(broker.latest(), "s1", 4);
    await both;
    expect(broker.latest().sentWith("subscribe")).toHaveLength(1);
    expect(quotes(a.mock.calls)).toEqual([4]);
    expect(quotes(b.mock.calls)).toEqual([4]);
  });

  it("fails every overlapping subscribe with the broker's refusal", async () => {
    const { client, broker } = await connected();
    const both = Promise.allSettled([client.subscribe({ ticks: "X" }, vi.fn()), client.subscribe({ ticks: "X" }, vi.fn())]);
    broker.latest().answer(1, { error: { code: "InvalidSymbol", message: "Symbol X invalid" } });
    const results = await both;
    expect(results.map((r) => (r.status === "rejected" ? (r.reason as BrokerError).code : "ok"))).toEqual([
      "InvalidSymbol",
      "InvalidSymbol",
    ]);
  });

  it("forgets the stream once, when its last listener leaves", async () => {
    const { client, broker } = await connected();
    const socket = broker.latest();
    const a = vi.fn();
    const b = vi.fn();
    const pa = client.subscribe({ ticks: "BOOM500" }, a);
    acceptStream(socket, "s1");
    const releaseA = await pa;
    const releaseB = await client.subscribe({ ticks: "BOOM500" }, b);
    releaseA();
    releaseA();
    expect(socket.sentWith("forget")).toHaveLength(0);
    socket.receive(ticksAnswer("s1", 2));
    releaseB();
    releaseB();
    socket.receive(ticksAnswer("s1", 3)); // in flight when the stream ended
    expect(socket.sentWith("forget")).toEqual([{ forget: "s1", req_id: 2 }]);
    expect(quotes(a.mock.calls)).toEqual([1]);
    expect(quotes(b.mock.calls)).toEqual([1, 2]);
    // A new subscribe after the stream ended asks the broker again.
    void client.subscribe({ ticks: "BOOM500" }, a);
    expect(socket.sentWith("subscribe")).toHaveLength(2);
  });

  it("registers nothing when the broker answers without a stream id, but hands that answer over once", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    const p = client.subscribe({ proposal_open_contract: 1, contract_id: 5 }, listener);
    const answer = { msg_type: "proposal_open_contract", proposal_open_contract: {} };
    broker.latest().answer(1, answer);
    const release = await p;
    release();
    expect(listener.mock.calls).toEqual([[expect.objectContaining(answer)]]);
    expect(broker.latest().sentWith("forget")).toHaveLength(0);
  });

  it("keeps delivering to the other listeners when one throws", async () => {
    const { client, broker, log } = await connected();
    const good = vi.fn();
    const p = client.subscribe({ ticks: "BOOM500" }, () => {
      throw new Error("bad screen");
    });
    acceptStream(broker.latest(), "s1");
    await p;
    await client.subscribe({ ticks: "BOOM500" }, good);
    broker.latest().receive(ticksAnswer("s1", 2));
    expect(quotes(good.mock.calls)).toEqual([1, 2]);
    expect(log.error).toHaveBeenCalled();
  });

  describe("AlreadySubscribed", () => {
    const already = { error: { code: "AlreadySubscribed", message: "You are already subscribed to BOOM500" } };
    it.each([
      ["succeeds on the second attempt", ticksAnswer("s1", 1), null],
      [
        "gives SubscriptionConflict when refused twice",
        already,
        { code: "SubscriptionConflict", message: "Could not establish subscription: You are already subscribed to BOOM500" },
      ],
      [
        "passes another error of the second attempt through",
        { error: { code: "RateLimit", message: "Slow down" } },
        { code: "RateLimit", message: "Slow down" },
      ],
    ])("retries once after 300 ms and %s", async (_name, second, expected) => {
      const { client, broker, log } = await connected();
      const socket = broker.latest();
      const listener = vi.fn();
      const p = client.subscribe({ ticks: "BOOM500" }, listener);
      const outcome = p.then(
        () => null,
        (e: unknown) => e,
      );
      socket.answer(1, already);
      await vi.advanceTimersByTimeAsync(299);
      expect(socket.sentWith("subscribe")).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(socket.sentWith("subscribe")).toHaveLength(2);
      socket.answer(2, second);
      const result = await outcome;
      if (expected) expect(result).toMatchObject(expected);
      else expect(quotes(listener.mock.calls)).toEqual([1]);
      expect(socket.sentWith("subscribe")).toHaveLength(2);
      expect(log.warn).toHaveBeenCalledWith(
        '[DerivWS] AlreadySubscribed for {"ticks":"BOOM500","subscribe":1} - retrying once',
        expect.any(BrokerError),
      );
    });

    it("does not retry other refusals", async () => {
      const { client, broker } = await connected();
      const p = client.subscribe({ ticks: "BOOM500" }, vi.fn());
      broker.latest().answer(1, { error: { code: "InvalidSymbol", message: "nope" } });
      await expect(p).rejects.toMatchObject({ code: "InvalidSymbol" });
      await vi.advanceTimersByTimeAsync(1000);
      expect(broker.latest().sentWith("subscribe")).toHaveLength(1);
    });
  });
});

describe("reconnecting", () => {
  /** Times at which new sockets were created while every attempt fails to open. */
  async function attemptTimes(broker: ReturnType<typeof fakeBroker>, until: number): Promise<number[]> {
    const start = Date.now();
    const times: number[] = [];
    let seen = broker.sockets.length;
    for (let t = 0; t < until; t += 500) {
      await vi.advanceTimersByTimeAsync(500);
      if (broker.sockets.length > seen) {
        seen = broker.sockets.length;
        times.push((Date.now() - start) / 1000);
        broker.latest().fail();
      }
    }
    return times;
  }

  it("backs off 1, 2, 4, 8, then 15 s, and starts again at 1 s after an open", async () => {
    const { broker } = await connected();
    broker.latest().drop();
    expect(await attemptTimes(broker, 75_000)).toEqual([1, 3, 7, 15, 30, 45, 60, 75]);
    await vi.advanceTimersByTimeAsync(15_000);
    broker.latest().accept();
    broker.latest().drop();
    expect(await attemptTimes(broker, 3_000)).toEqual([1, 3]);
  });

  it("restores streams after a reconnect, one per request, and replays the new first answer", async () => {
    const { client, broker } = await connected();
    const [a, b, c] = [vi.fn(), vi.fn(), vi.fn()];
    const p = Promise.all([client.subscribe({ ticks: "BOOM500" }, a), client.subscribe({ ticks: "BOOM500" }, b)]);
    acceptStream(broker.latest(), "t1", 1);
    const pc = client.subscribe({ ticks: "CRASH500" }, c);
    acceptStream(broker.latest(), "t2", 100);
    await Promise.all([p, pc]);
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    const socket = broker.latest();
    socket.accept();
    const resubs = socket.sentWith("subscribe");
    expect(resubs.map(({ req_id: _r, ...rest }) => rest)).toEqual([
      { ticks: "BOOM500", subscribe: 1 },
      { ticks: "CRASH500", subscribe: 1 },
    ]);
    socket.answer(resubs[0]?.req_id ?? 0, ticksAnswer("t3", 2));
    socket.answer(resubs[1]?.req_id ?? 0, ticksAnswer("t4", 200));
    await flush();
    socket.receive(ticksAnswer("t3", 3));
    socket.receive(ticksAnswer("t1", 999)); // the old stream id means nothing any more
    expect(quotes(a.mock.calls)).toEqual([1, 2, 3]);
    expect(quotes(b.mock.calls)).toEqual([1, 2, 3]);
    expect(quotes(c.mock.calls)).toEqual([100, 200]);
  });

  it("keeps release functions valid across reconnects", async () => {
    const { client, broker } = await connected();
    const [a, b] = [vi.fn(), vi.fn()];
    const p = Promise.all([client.subscribe({ ticks: "BOOM500" }, a), client.subscribe({ ticks: "BOOM500" }, b)]);
    acceptStream(broker.latest(), "t1");
    const [releaseA, releaseB] = await p;
    for (const id of ["t2", "t3"]) {
      broker.latest().drop();
      await vi.advanceTimersByTimeAsync(1000);
      broker.latest().accept();
      acceptStream(broker.latest(), id);
      await flush();
    }
    const socket = broker.latest();
    releaseA();
    expect(socket.sentWith("forget")).toHaveLength(0);
    releaseB();
    expect(socket.sentWith("forget")).toEqual([expect.objectContaining({ forget: "t3" })]);
    socket.receive(ticksAnswer("t3", 50));
    expect(quotes(b.mock.calls)).not.toContain(50);
  });

  it("keeps a listener out of its restored stream when it leaves while the restore is awaited", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    const p = client.subscribe({ ticks: "BOOM500" }, listener);
    acceptStream(broker.latest(), "t1");
    const release = await p;
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    const socket = broker.latest();
    socket.accept();
    release();
    acceptStream(socket, "t2", 2);
    await flush();
    socket.receive(ticksAnswer("t2", 3));
    expect(quotes(listener.mock.calls)).toEqual([1]);
    expect(socket.sentWith("forget")).toEqual([expect.objectContaining({ forget: "t2" })]);
  });

  it("a release during the disconnected gap ends the stream for good", async () => {
    const { client, broker } = await connected();
    const p = client.subscribe({ ticks: "BOOM500" }, vi.fn());
    acceptStream(broker.latest(), "t1");
    const release = await p;
    broker.latest().drop();
    release();
    await vi.advanceTimersByTimeAsync(1000);
    broker.latest().accept();
    expect(broker.latest().sent).toHaveLength(0);
  });

  it("restores again on the next open when another drop cuts a restore short", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    const p = client.subscribe({ ticks: "BOOM500" }, listener);
    acceptStream(broker.latest(), "t1");
    await p;
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    broker.latest().accept(); // restore sent ...
    broker.latest().drop(); // ... and cut off before its answer
    await vi.advanceTimersByTimeAsync(2000);
    const socket = broker.latest();
    socket.accept();
    expect(socket.sentWith("subscribe")).toHaveLength(1);
    acceptStream(socket, "t3", 3);
    await flush();
    expect(quotes(listener.mock.calls)).toEqual([1, 3]);
  });

  it("drops the listeners of a stream whose restore the broker refuses", async () => {
    const { client, broker, log } = await connected();
    const listener = vi.fn();
    const p = client.subscribe({ ticks: "BOOM500" }, listener);
    acceptStream(broker.latest(), "t1");
    await p;
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    broker.latest().accept();
    broker.latest().answer(1 + 1, { error: { code: "MarketIsClosed", message: "closed" } });
    await flush();
    expect(log.warn).toHaveBeenCalled();
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(2000);
    broker.latest().accept();
    expect(broker.latest().sent).toHaveLength(0);
  });

  it("leaves an account socket and its scheduled reconnect alone when market data asks for the public endpoint", async () => {
    const otp = "ws://127.0.0.1:9/trading/v1/options/ws/real?otp=1";
    const { client, broker } = setup();
    const refresher = vi.fn(async () => "ws://127.0.0.1:9/trading/v1/options/ws/real?otp=2");
    client.connectOtp(otp, { otpReconnect: refresher });
    client.connectPublic(); // while opening
    broker.latest().accept();
    client.connectPublic(); // while open
    expect(broker.sockets).toHaveLength(1);
    expect(client.status).toBe("connected");

    broker.latest().drop();
    client.connectPublic(); // while backing off
    await vi.advanceTimersByTimeAsync(1000);
    expect(refresher).toHaveBeenCalledTimes(1);
    expect(broker.sockets.map((s) => s.url)).toEqual([otp, "ws://127.0.0.1:9/trading/v1/options/ws/real?otp=2"]);

    client.logout();
    client.connectPublic();
    expect(broker.latest().url).toBe(PUBLIC_URL);
  });

  it("cancels a scheduled reconnect when the caller connects elsewhere", async () => {
    const { client, broker } = await connected();
    broker.latest().drop();
    client.connectOtp("ws://127.0.0.1:9/trading/v1/options/ws/real?otp=abc");
    await vi.advanceTimersByTimeAsync(5000);
    expect(broker.sockets.map((s) => s.url)).toEqual([PUBLIC_URL, "ws://127.0.0.1:9/trading/v1/options/ws/real?otp=abc"]);
  });
});

describe("one-time URLs and logout", () => {
  const otp = (n: number) => `ws://127.0.0.1:9/trading/v1/options/ws/real?otp=${n}`;

  it("asks the refresher for a fresh URL on every reconnect and keeps it", async () => {
    const { client, broker, log } = setup();
    let n = 1;
    const refresher = vi.fn(async () => otp(++n));
    client.connectOtp(otp(1), { otpReconnect: refresher });
    broker.latest().accept();
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    broker.latest().accept();
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(broker.sockets.map((s) => s.url)).toEqual([otp(1), otp(2), otp(3)]);
    client.connectOtp(otp(10)); // without options: the stored refresher stays
    broker.latest().accept();
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(broker.latest().url).toBe(otp(4));
    // The one-time password never reaches the log.
    expect(JSON.stringify(log.info.mock.calls)).not.toContain("otp=");
  });

  it.each([
    ["the refresher refuses", () => Promise.reject(new OtpRefusedError("Token refused"))],
    ["there is no refresher", undefined],
  ])("stays disconnected when %s", async (_name, refresher) => {
    const { client, broker } = setup();
    client.connectOtp(otp(1), refresher ? { otpReconnect: refresher } : {});
    broker.latest().accept();
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(broker.sockets).toHaveLength(1);
    expect(client.status).toBe("disconnected");
    // Reconnection has ended, so market data may use the public endpoint again.
    client.connectPublic();
    expect(broker.latest().url).toBe(PUBLIC_URL);
  });

  const hang = OTP_REFRESH_TIMEOUT_MS / 1000;
  // Asked 1 s after the drop, then 2, 4 and 8 s after each failure (a hang fails at its time-out).
  it.each([
    ["no answer", () => Promise.reject(new TypeError("fetch failed")), [1, 3, 7, 15]],
    ["a server error", () => Promise.reject(new DerivApiError("Service temporarily unavailable.", 503)), [1, 3, 7, 15]],
    ["a refresher that never answers", () => new Promise<string>(() => {}), [1, 3 + hang, 7 + 2 * hang, 15 + 3 * hang]],
  ])("keeps backing off through %s until a fresh URL comes", async (_name, failure, expectedCalls) => {
    const { client, broker } = setup();
    const calls: number[] = [];
    const start = Date.now();
    let failures = 3;
    client.connectOtp(otp(1), {
      otpReconnect: () => {
        calls.push((Date.now() - start) / 1000);
        return failures-- > 0 ? failure() : otp(2);
      },
    });
    broker.latest().accept();
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(broker.sockets.map((s) => s.url)).toEqual([otp(1), otp(2)]);
    expect(calls).toEqual(expectedCalls);
    broker.latest().accept();
    expect(client.status).toBe("connected");
  });

  it("logout forgets every stream and ends the one-time session", async () => {
    const { client, broker } = setup();
    client.connectOtp(otp(1), { otpReconnect: () => otp(2) });
    const socket = broker.latest();
    socket.accept();
    const listener = vi.fn();
    const p = Promise.all([
      client.subscribe({ ticks: "BOOM500" }, listener),
      client.subscribe({ balance: 1, account: "all" }, listener),
    ]);
    socket.answer(1, ticksAnswer("t1", 1));
    socket.answer(2, { msg_type: "balance", subscription: { id: "b1" } });
    await p;
    const waiting = client.send({ portfolio: 1 });
    client.logout();
    expect(socket.sentWith("forget").map((r) => r.forget)).toEqual(["t1", "b1"]);
    await expect(waiting).rejects.toMatchObject({ message: "Connection lost" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(broker.sockets).toHaveLength(1);
    expect(client.status).toBe("disconnected");
  });

  it("logout while a restore is awaited keeps its listener out", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    const p = client.subscribe({ ticks: "BOOM500" }, listener);
    acceptStream(broker.latest(), "t1");
    await p;
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    const socket = broker.latest();
    socket.accept();
    client.logout();
    acceptStream(socket, "t2", 2); // the answer overtakes the close
    await flush();
    expect(quotes(listener.mock.calls)).toEqual([1]);
  });

  it("logout on the public endpoint reconnects without streams", async () => {
    const { client, broker } = await connected();
    const p = client.subscribe({ ticks: "BOOM500" }, vi.fn());
    acceptStream(broker.latest(), "t1");
    await p;
    client.logout();
    await vi.advanceTimersByTimeAsync(1000);
    expect(broker.sockets).toHaveLength(2);
    broker.latest().accept();
    expect(broker.latest().sent).toHaveLength(0);
  });

  it("ignores a fresh URL that arrives after logout", async () => {
    const { client, broker } = setup();
    let answer: (url: string) => void = () => {};
    client.connectOtp(otp(1), { otpReconnect: () => new Promise<string>((r) => (answer = r)) });
    broker.latest().accept();
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    client.logout();
    answer(otp(2));
    await flush();
    expect(broker.sockets).toHaveLength(1);
  });
});
