import { describe, expect, it, vi } from "vitest";
import type { Balances, WsStatus } from "./sessionTypes";
import { BalanceStream, applyBalanceMessage, withBalanceValue } from "./balances";
import type { BrokerListener, BrokerMessage } from "./types";

const START: Balances = {
  CR1: { balance: 5, currency: "USD", is_virtual: false },
  VRTC1: { balance: 9, currency: "USD", is_virtual: true },
};

describe("applyBalanceMessage", () => {
  it.each<[string, BrokerMessage, Balances]>([
    [
      "accounts replace entries whole",
      {
        balance: {
          balance: 1,
          currency: "USD",
          accounts: {
            CR1: { balance: "12.5", currency: "EUR", demo_account: 0 },
            VRTC2: { balance: 3, currency: "USD", demo_account: 1 },
          },
        },
      },
      {
        CR1: { balance: 12.5, currency: "EUR", is_virtual: false },
        VRTC1: { balance: 9, currency: "USD", is_virtual: true },
        VRTC2: { balance: 3, currency: "USD", is_virtual: true },
      },
    ],
    [
      "loginid updates balance and currency only",
      { balance: { loginid: "VRTC1", balance: "100.25", currency: "USD" } },
      { ...START, VRTC1: { balance: 100.25, currency: "USD", is_virtual: true } },
    ],
    ["a message without balance is ignored", { msg_type: "ping" }, START],
  ])("%s", (_name, message, expected) => {
    expect(applyBalanceMessage(START, message)).toEqual(expected);
  });

  it("setBalanceValue keeps other fields and ignores null", () => {
    expect(withBalanceValue(START, "CR1", "7.5")).toEqual({
      ...START,
      CR1: { balance: 7.5, currency: "USD", is_virtual: false },
    });
    expect(withBalanceValue(START, "CR1", null)).toBe(START);
  });
});

function streamRig(status: WsStatus = "connected") {
  let map: Balances = START;
  let now = 1_000_000;
  let listener: BrokerListener | null = null;
  const socket = {
    status,
    send: vi.fn(async (): Promise<BrokerMessage> => ({
      balance: { balance: 1, accounts: { CR1: { balance: 42, currency: "USD", demo_account: 0 } } },
    })),
    subscribe: vi.fn(async (_req: unknown, l: BrokerListener) => {
      listener = l;
      return release;
    }),
  };
  const release = vi.fn();
  const telemetry = vi.fn(async () => ({}));
  const log = { info: vi.fn(), warn: vi.fn() };
  const stream = new BalanceStream({
    socket,
    update: (change) => {
      map = change(map);
    },
    telemetry,
    now: () => now,
    log,
  });
  return {
    stream,
    socket,
    release,
    telemetry,
    log,
    map: () => map,
    advance: (ms: number) => {
      now += ms;
    },
    push: (m: BrokerMessage) => listener?.(m),
  };
}

describe("BalanceStream", () => {
  it("subscribes once to all balances and applies streamed messages", async () => {
    const r = streamRig();
    await r.stream.start(2);
    await r.stream.start(2);
    expect(r.socket.subscribe).toHaveBeenCalledTimes(1);
    expect(r.socket.subscribe).toHaveBeenCalledWith({ balance: 1, account: "all" }, expect.any(Function));
    expect(r.log.info).toHaveBeenCalledWith("[Varnel] balance stream active: 2 accounts");
    r.push({ balance: { loginid: "CR1", balance: 6, currency: "USD" } });
    expect(r.map().CR1?.balance).toBe(6);
    r.stream.stop();
    expect(r.release).toHaveBeenCalled();
  });

  it("forces one refresh when the stream is silent for more than 60 s while connected", async () => {
    const r = streamRig();
    await r.stream.start();
    r.advance(60_000);
    await r.stream.check();
    expect(r.socket.send).not.toHaveBeenCalled();
    r.advance(1_000);
    await r.stream.check();
    expect(r.log.warn).toHaveBeenCalledWith("[Varnel] balance stream stale for 61s - forcing a refresh");
    expect(r.telemetry).toHaveBeenCalledWith("balance_stream_stale", JSON.stringify({ staleMs: 61_000 }));
    expect(r.socket.send).toHaveBeenCalledWith({ balance: 1, account: "all" });
    expect(r.map().CR1?.balance).toBe(42);
    // The answer counts as a balance message: no second refresh at the next tick.
    await r.stream.check();
    expect(r.socket.send).toHaveBeenCalledTimes(1);
  });

  it.each<[string, WsStatus, boolean]>([
    ["the socket is down", "connecting", true],
    ["no stream runs", "connected", false],
  ])("the watchdog does nothing when %s", async (_name, status, started) => {
    const r = streamRig(status);
    if (started) await r.stream.start();
    r.advance(120_000);
    await r.stream.check();
    expect(r.socket.send).not.toHaveBeenCalled();
  });

  it("a failed subscription leaves no stream", async () => {
    const r = streamRig();
    r.socket.subscribe.mockRejectedValueOnce(new Error("Not connected to Deriv"));
    await r.stream.start();
    expect(r.stream.running).toBe(false);
  });

  it("refreshBalance updates the given account from a plain balance answer", async () => {
    const r = streamRig();
    r.socket.send.mockResolvedValueOnce({ balance: { balance: "88.10", currency: "USD", loginid: "CR1" } });
    await r.stream.refresh("CR1");
    expect(r.map().CR1).toEqual({ balance: 88.1, currency: "USD", is_virtual: false });
    r.socket.send.mockRejectedValueOnce(new Error("Connection lost"));
    await r.stream.refresh("CR1");
    expect(r.map().CR1?.balance).toBe(88.1);
  });
});
