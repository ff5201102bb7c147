import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CLOSE_ALL_STOP_REASON,
  botForQuestion,
  closeAllAndWait,
  liveWorkSeam,
  stillOpenText,
  type BotWork,
  type BotWorkSource,
  type LiveTradesSource,
} from "./liveTradesSeam";

/** A controller whose trades close when the test says the broker reported them. */
function fakeSource(live: number, sells: Promise<void> = Promise.resolve()) {
  const listeners = new Set<() => void>();
  // Closed trades stay listed until their session is journalled.
  const state = { live, listed: live };
  const source: LiveTradesSource = {
    closeAllPositions: vi.fn(() => sells),
    getSnapshot: () => ({
      trades: Array.from({ length: state.listed }, (_, i) => ({ live: i < state.live, symbolLabel: "Boom 500" })),
    }),
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  const tell = () => {
    for (const l of listeners) l();
  };
  const reportClosed = (n: number) => {
    state.live -= n;
    tell();
  };
  const journalled = () => {
    state.listed = state.live;
    tell();
  };
  return { source, reportClosed, journalled, listeners };
}

function bot(overrides: Partial<BotWork> = {}): BotWork {
  return { name: "Drift Follower", state: "running", loginId: "VRTC200001", trades: [], ...overrides };
}

const open = (symbolCode = "BOOM500") => ({ live: true, symbolCode });
const closed = (symbolCode = "BOOM500") => ({ live: false, symbolCode });

/** The bot context as the seam reads it: stopping marks the bot stopped; its trades close when the test says. */
function fakeBot(start: BotWork | null) {
  const listeners = new Set<() => void>();
  let current = start;
  const tell = () => {
    for (const l of listeners) l();
  };
  const source: BotWorkSource = {
    current: () => current,
    stop: vi.fn((_reason: string) => {
      if (current !== null) current = { ...current, state: "stopped" };
      tell();
    }),
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  const sold = () => {
    if (current !== null) current = { ...current, trades: current.trades.map((t) => ({ ...t, live: false })) };
    tell();
  };
  return { source, sold, listeners };
}

describe("closeAllAndWait", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("resolves once the broker reported every trade closed and the sessions were journalled, not when the sells were answered", async () => {
    const { source, reportClosed, journalled, listeners } = fakeSource(5);
    let settled = false;
    const done = closeAllAndWait(source, null, { waitMs: 10_000 }).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(source.closeAllPositions).toHaveBeenCalledTimes(1);
    expect(settled).toBe(false);
    reportClosed(3);
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    reportClosed(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    journalled();
    await done;
    expect(listeners.size).toBe(0);
  });

  it("does not hold the user back for a journal step still due when the wait ends", async () => {
    const { source, reportClosed } = fakeSource(2);
    const done = closeAllAndWait(source, null, { waitMs: 10_000 });
    reportClosed(2);
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(done).resolves.toBeUndefined();
  });

  it("rejects with the trades still open after the wait", async () => {
    const { source, reportClosed, listeners } = fakeSource(5);
    const done = closeAllAndWait(source, null, { waitMs: 10_000 });
    const outcome = done.catch((e: Error) => e.message);
    reportClosed(3);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await outcome).toBe(stillOpenText(2));
    expect(listeners.size).toBe(0);
  });

  it("stops the bot and waits for its trades as well as the manual ones", async () => {
    const manual = fakeSource(1);
    const attached = fakeBot(bot({ trades: [open(), open("CRASH500"), closed()] }));
    let settled = false;
    const done = closeAllAndWait(manual.source, attached.source, { waitMs: 10_000 }).then(() => (settled = true));
    expect(attached.source.stop).toHaveBeenCalledExactlyOnceWith(CLOSE_ALL_STOP_REASON);
    manual.reportClosed(1);
    manual.journalled();
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    attached.sold();
    await done;
    expect(attached.listeners.size).toBe(0);
  });

  it("counts the bot's trades still open when the wait ends, and does not stop a stopped bot again", async () => {
    const attached = fakeBot(bot({ state: "stopped", trades: [open(), open()] }));
    const outcome = closeAllAndWait(null, attached.source, { waitMs: 10_000, simulated: true }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await outcome).toBe("Could not close every trade: 2 trades are still open.");
    expect(attached.source.stop).not.toHaveBeenCalled();
  });
});

describe("stillOpenText", () => {
  it.each([
    [1, false, "Could not close every trade: 1 trade is still open at Deriv."],
    [2, false, "Could not close every trade: 2 trades are still open at Deriv."],
    [3, true, "Could not close every trade: 3 trades are still open."],
  ])("%i trade(s), simulated %s", (count, simulated, text) => {
    expect(stillOpenText(count, simulated)).toBe(text);
  });
});

describe("the bot a question names", () => {
  const LIVE = { loginId: "VRTC200001", simulated: false };
  const SIM = { loginId: "VRTC200001", simulated: true };
  it.each([
    ["no bot", null, "leave", LIVE, null],
    ["a stopped bot with nothing open", bot({ state: "stopped", trades: [closed()] }), "leave", LIVE, null],
    [
      "a running bot, when leaving",
      bot({ trades: [open(), open("CRASH1000"), closed()] }),
      "leave",
      LIVE,
      { name: "Drift Follower", running: true, paused: false, openTrades: 2, markets: ["Boom 500", "Crash 1000"] },
    ],
    [
      "a stopped bot still closing a trade",
      bot({ state: "stopped", trades: [open()] }),
      "leave",
      LIVE,
      { name: "Drift Follower", running: false, paused: false, openTrades: 1, markets: ["Boom 500"] },
    ],
    [
      "a Loss Shield without trades, when switching away from its login",
      bot({ name: "Loss Shield" }),
      "switch",
      LIVE,
      { name: "Loss Shield", running: true, paused: false, openTrades: 0, markets: [] },
    ],
    [
      // Paused while another account is in use: it resumes when the user is back, so leaving names it.
      "a bot paused on another login, when leaving",
      bot({ state: "paused", loginId: "CR100001", trades: [open()] }),
      "leave",
      LIVE,
      { name: "Drift Follower", running: true, paused: true, openTrades: 1, markets: ["Boom 500"] },
    ],
    ["a bot of another login, when switching", bot({ loginId: "CR100001", trades: [open()] }), "switch", LIVE, null],
    ["a simulated bot without trades, when switching the wallet", bot(), "switch", SIM, null],
    [
      "a simulated bot with a trade, when switching the wallet",
      bot({ trades: [open()] }),
      "switch",
      SIM,
      { name: "Drift Follower", running: true, paused: false, openTrades: 1, markets: ["Boom 500"] },
    ],
  ] as const)("%s", (_name, snapshot, purpose, scope, expected) => {
    expect(botForQuestion(snapshot, purpose, scope)).toEqual(expected);
  });
});

describe("liveWorkSeam", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sums up the manual trades by market, the bot, and whether the trades are simulated", () => {
    const manual = fakeSource(2);
    const attached = fakeBot(bot({ trades: [open()] }));
    const seam = liveWorkSeam(manual.source, attached.source, () => ({ loginId: "VRTC200001", simulated: false }));
    expect(seam.summary()).toEqual({
      count: 2,
      markets: ["Boom 500"],
      bot: { name: "Drift Follower", running: true, paused: false, openTrades: 1, markets: ["Boom 500"] },
      simulated: false,
    });
  });

  it("closing everything before a switch leaves a bot of another login running", async () => {
    const manual = fakeSource(1);
    const attached = fakeBot(bot({ loginId: "CR100001" }));
    const seam = liveWorkSeam(manual.source, attached.source, () => ({ loginId: "VRTC200001", simulated: false }));
    const done = seam.closeAll("switch");
    manual.reportClosed(1);
    manual.journalled();
    await done;
    expect(attached.source.stop).not.toHaveBeenCalled();
    // Leaving concerns every bot.
    const leaving = seam.closeAll("leave");
    await leaving;
    expect(attached.source.stop).toHaveBeenCalledExactlyOnceWith(CLOSE_ALL_STOP_REASON);
  });

  it("without a controller or a bot nothing is live and closing is immediate", async () => {
    const seam = liveWorkSeam(null);
    expect(seam.summary()).toEqual({ count: 0, markets: [], bot: null, simulated: false });
    await expect(seam.closeAll()).resolves.toBeUndefined();
  });
});
