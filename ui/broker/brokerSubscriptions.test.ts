// Shared streams and requests at the edges of a reconnect, through the client as the UI uses it.
import { DerivWsClient } from "./derivWs";
import { fakeBroker, type FakeBrokerSocket } from "./fakeBrokerSocket";
import type { BrokerMessage } from "./types";

const PUBLIC_URL = "ws://127.0.0.1:9/trading/v1/options/ws/public";

function ticks(id: string, quote: number): Record<string, unknown> {
  return { msg_type: "tick", subscription: { id }, tick: { quote } };
}

function quotes(listener: ReturnType<typeof vi.fn>): unknown[] {
  return (listener.mock.calls as BrokerMessage[][]).map(([m]) => (m?.tick as { quote?: number } | undefined)?.quote);
}

function answerLastSubscribe(socket: FakeBrokerSocket, id: string, quote: number): void {
  const req = socket.sentWith("subscribe").at(-1);
  if (!req) throw new Error("no subscribe request");
  socket.answer(req.req_id, ticks(id, quote));
}

async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

async function connected() {
  const broker = fakeBroker();
  const client = new DerivWsClient({
    WebSocketImpl: broker.Impl,
    publicUrl: PUBLIC_URL,
    log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
  });
  client.connectPublic();
  broker.latest().accept();
  await flush();
  return { broker, client };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("a stream shared by two listeners when one leaves around a reconnect", () => {
  type Moment = "in the disconnected gap" | "while the restore is awaited" | "after the restore";
  it.each<[Moment]>([["in the disconnected gap"], ["while the restore is awaited"], ["after the restore"]])(
    "keeps serving the other, with one broker stream, when the first leaves %s",
    async (moment) => {
      const { client, broker } = await connected();
      const [leaver, stayer] = [vi.fn(), vi.fn()];
      const both = Promise.all([client.subscribe({ ticks: "BOOM500" }, leaver), client.subscribe({ ticks: "BOOM500" }, stayer)]);
      answerLastSubscribe(broker.latest(), "t1", 1);
      const [leave, stay] = await both;

      broker.latest().drop();
      if (moment === "in the disconnected gap") leave();
      await vi.advanceTimersByTimeAsync(1000);
      const socket = broker.latest();
      socket.accept();
      if (moment === "while the restore is awaited") leave();
      answerLastSubscribe(socket, "t2", 2);
      await flush();
      if (moment === "after the restore") leave();
      socket.receive(ticks("t2", 3));

      expect(socket.sentWith("subscribe")).toHaveLength(1);
      expect(socket.sentWith("forget")).toHaveLength(0);
      expect(quotes(stayer)).toEqual([1, 2, 3]);
      expect(quotes(leaver)).toEqual(moment === "after the restore" ? [1, 2] : [1]);

      stay();
      expect(socket.sentWith("forget").map((r) => r.forget)).toEqual(["t2"]);
    },
  );

  it("restores nothing when both leave while the restore is awaited, and forgets the stream it gets", async () => {
    const { client, broker } = await connected();
    const both = Promise.all([client.subscribe({ ticks: "BOOM500" }, vi.fn()), client.subscribe({ ticks: "BOOM500" }, vi.fn())]);
    answerLastSubscribe(broker.latest(), "t1", 1);
    const releases = await both;
    broker.latest().drop();
    await vi.advanceTimersByTimeAsync(1000);
    const socket = broker.latest();
    socket.accept();
    for (const release of releases) release();
    answerLastSubscribe(socket, "t2", 2);
    await flush();
    expect(socket.sentWith("forget").map((r) => r.forget)).toEqual(["t2"]);
    // Nobody is owed the stream any more: the next reconnect asks for nothing.
    socket.drop();
    await vi.advanceTimersByTimeAsync(2000);
    broker.latest().accept();
    expect(broker.latest().sent).toHaveLength(0);
  });
});

describe("requests in flight when the socket is replaced", () => {
  it("fails a subscribe whose answer the old socket never gave, and a new subscribe of the same request asks the new socket", async () => {
    const { client, broker } = await connected();
    const first = socketAt(broker, 0);
    const early = vi.fn();
    const lost = client.subscribe({ ticks: "BOOM500" }, early);
    expect(first.sentWith("subscribe")).toHaveLength(1);
    client.connectPublic();
    await expect(lost).rejects.toMatchObject({ code: "Disconnected", message: "Connection lost" });

    const second = broker.latest();
    second.accept();
    expect(second.sent).toHaveLength(0); // the failed subscribe is nobody's to restore
    const late = vi.fn();
    const joined = client.subscribe({ ticks: "BOOM500" }, late);
    answerLastSubscribe(second, "t2", 2);
    await joined;
    // The old socket's answer, should it still come, reaches nobody.
    first.answer(first.sentWith("subscribe")[0]?.req_id ?? 0, ticks("t1", 1));
    expect(second.sentWith("subscribe")).toHaveLength(1);
    expect(quotes(late)).toEqual([2]);
    expect(early).not.toHaveBeenCalled();
  });

  it("completes a request on the new socket only with its own answer, never with one meant for a request on the old socket", async () => {
    const { client, broker } = await connected();
    const old = client.send({ portfolio: 1 }).catch((e: unknown) => e);
    client.connectPublic();
    const socket = broker.latest();
    socket.accept();
    const fresh = client.send({ balance: 1 });
    const [oldReq, freshReq] = [1, socket.last().req_id];
    expect(freshReq).not.toBe(oldReq);
    socket.answer(oldReq, { msg_type: "portfolio", portfolio: {} }); // a stray answer with the old number
    socket.answer(freshReq, { msg_type: "balance", balance: 5 });
    await expect(old).resolves.toMatchObject({ message: "Connection lost" });
    await expect(fresh).resolves.toMatchObject({ msg_type: "balance", balance: 5 });
  });
});

function socketAt(broker: ReturnType<typeof fakeBroker>, index: number): FakeBrokerSocket {
  const socket = broker.sockets[index];
  if (!socket) throw new Error(`no socket ${index}`);
  return socket;
}

describe("a stream answer without a subscription id", () => {
  // A contract that closed before (or while) it was asked for answers its final state with no stream.
  const closed = (reqId: number) => ({
    msg_type: "proposal_open_contract",
    req_id: reqId,
    proposal_open_contract: { contract_id: 42, is_sold: 1, profit: -1.2, exit_spot: "4990.250" },
  });
  const request = { proposal_open_contract: 1, contract_id: 42 };

  it("hands the answer once to every listener that asked, starts nothing and forgets nothing", async () => {
    const { client, broker } = await connected();
    const [first, second] = [vi.fn(), vi.fn()];
    const both = Promise.all([client.subscribe(request, first), client.subscribe(request, second)]);
    const socket = broker.latest();
    socket.answer(socket.sentWith("subscribe").at(-1)?.req_id ?? 0, closed(0));
    const releases = await both;
    for (const listener of [first, second]) {
      expect(listener.mock.calls.map(([m]) => (m as BrokerMessage).proposal_open_contract)).toEqual([
        { contract_id: 42, is_sold: 1, profit: -1.2, exit_spot: "4990.250" },
      ]);
    }
    for (const release of releases) release();
    expect(socket.sentWith("subscribe")).toHaveLength(1);
    expect(socket.sentWith("forget")).toHaveLength(0);

    // Asked again, the broker is asked again: nothing was kept.
    const again = vi.fn();
    const later = client.subscribe(request, again);
    socket.answer(socket.sentWith("subscribe").at(-1)?.req_id ?? 0, closed(0));
    await later;
    expect(again).toHaveBeenCalledTimes(1);
    expect(socket.sentWith("subscribe")).toHaveLength(2);
  });

  it("a stream restored after a reconnect whose contract closed in the gap delivers the final state", async () => {
    const { client, broker } = await connected();
    const listener = vi.fn();
    const subscribed = client.subscribe(request, listener);
    const first = broker.latest();
    first.answer(first.sentWith("subscribe").at(-1)?.req_id ?? 0, {
      msg_type: "proposal_open_contract",
      subscription: { id: "c1" },
      proposal_open_contract: { contract_id: 42, is_sold: 0, profit: 0.5, id: "c1" },
    });
    await subscribed;
    first.drop();
    await vi.advanceTimersByTimeAsync(1000);
    const socket = broker.latest();
    socket.accept();
    await flush();
    socket.answer(socket.sentWith("subscribe").at(-1)?.req_id ?? 0, closed(0));
    await flush();
    expect(
      listener.mock.calls.map(([m]) => (m as { proposal_open_contract: { is_sold: number } }).proposal_open_contract.is_sold),
    ).toEqual([0, 1]);
  });
});
