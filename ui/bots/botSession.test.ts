import { describe, expect, it } from "vitest";
import { brokerError } from "../trading/manualSessionsFixture";
import { MarketDataError } from "../trading/simEngine";
import { ACTIVITY_CAP, type BotConfig, type BotState } from "./botTypes";
import { botHarness, flush, type BotHarness } from "./botFixture";
import { BOT_TEXT } from "./botRules";

const REBOUND = { params: { baseStake: 1, stakeMultiplier: 2.2, cooldownAfterLosses: 3, cooldownSeconds: 300 } };

async function started(
  config: Partial<BotConfig> = REBOUND,
  options: Parameters<typeof botHarness>[1] = {},
): Promise<BotHarness> {
  const h = botHarness(config, options);
  h.bot.start();
  await flush();
  return h;
}

describe("starting", () => {
  it.each<[string, Partial<BotConfig>, string, BotState]>([
    [
      "a real account without confirmation is refused",
      { isVirtual: false, confirmedReal: false },
      "Refused to start: real-account trading requires explicit confirmation",
      "idle",
    ],
    [
      "a Rebound Planner without a session loss limit is refused",
      { sessionLimits: { target: 0, limit: 0 } },
      "Refused to start: a session loss limit is required",
      "idle",
    ],
    [
      "a Loss Shield needs no session loss limit",
      { strategyType: "loss_shield", sku: "bot-loss-shield", sessionLimits: { target: 0, limit: 0 } },
      "bot-loss-shield started on Boom 500",
      "running",
    ],
    [
      "a confirmed real account starts",
      { isVirtual: false, confirmedReal: true },
      "bot-rebound-planner started on Boom 500",
      "running",
    ],
  ])("%s", async (_, config, text, state) => {
    const h = await started(config);
    expect(h.logs()[0]).toBe(text);
    expect(h.bot.snapshot().state).toBe(state);
    // A refused bot leaves no stored run behind.
    expect(h.store.writes.length > 0).toBe(state !== "idle");
  });

  it.each<[string, Partial<BotConfig>, (h: BotHarness) => void, string | null]>([
    [
      "a trading bot with a known price",
      {},
      (h) => h.feeds.prices.set("BOOM500", 5123.456),
      "🤖 *Rebound Planner* started on *Boom 500* at 5123.46",
    ],
    ["a trading bot without a price", {}, () => {}, "🤖 *Rebound Planner* started on *Boom 500*"],
    [
      "Setup Hunter",
      { strategyType: "setup_hunter_auto", name: "Setup Hunter", params: { symbols: ["BOOM500", "CRASH1000"] } },
      () => {},
      "🤖 *Setup Hunter* started — watching: BOOM500, CRASH1000",
    ],
    ["Loss Shield", { strategyType: "loss_shield", name: "Loss Shield" }, () => {}, null],
  ])("announces the start of %s", async (_, config, prepare, text) => {
    const h = botHarness(config);
    prepare(h);
    h.bot.start();
    await flush();
    const starts = h.server.botEvent.mock.calls.map((c) => String(c[0])).filter((t) => t.startsWith("🤖"));
    expect(starts).toEqual(text === null ? [] : [text]);
  });

  it("stops a bot of an unknown strategy", async () => {
    const h = await started({ strategyType: "martingale" });
    expect(h.bot.snapshot().state).toBe("stopped");
    expect(h.bot.snapshot().activity[0]).toMatchObject({ msg: 'Unknown strategy type "martingale"', kind: "bad" });
  });

  it("does nothing when started again while running", async () => {
    const h = await started();
    h.bot.start();
    await flush();
    expect(h.logs().filter((l) => l.includes("started on"))).toHaveLength(1);
    expect(h.engine.placed).toHaveLength(1);
  });
});

describe("lots sizing", () => {
  const HUNTER: Partial<BotConfig> = { strategyType: "setup_hunter_auto", params: { lots: 1, symbols: [] }, usableBalance: 1000 };

  it.each<[string, (h: BotHarness) => void, Partial<BotConfig>, string, { stake?: number; multiplier?: number }]>([
    [
      "resolves stake and multiplier",
      () => {},
      {},
      "Lots sizing resolved: 1 lots -> stake 50.00 @ x100",
      { stake: 50, multiplier: 100 },
    ],
    [
      "falls back without multipliers",
      (h) => (h.broker.multipliers = []),
      {},
      "Could not resolve lots sizing - falling back to configured stake/multiplier",
      {},
    ],
    [
      "falls back without a price",
      (h) => (h.broker.quote = null),
      {},
      "Could not resolve lots sizing - falling back to configured stake/multiplier",
      {},
    ],
    [
      "logs the refusal of a balance too low",
      () => {},
      { usableBalance: 10 },
      "Balance too low for 1 lots x 1 trades - need at least $11.12",
      {},
    ],
    [
      "logs a failed request",
      (h) => (h.broker.failure = brokerError("RateLimit", "Too many requests")),
      {},
      "Could not resolve lots sizing: Too many requests - falling back to configured stake/multiplier",
      {},
    ],
    [
      "prices a simulated bot from its simulated feed",
      (h) => h.feeds.prices.set("BOOM500", 2500),
      { simulated: true, wallet: "demo" },
      "Lots sizing resolved: 1 lots -> stake 25.00 @ x100",
      { stake: 25, multiplier: 100 },
    ],
  ])("%s", async (_, prepare, config, text, sized) => {
    const h = botHarness({ ...HUNTER, ...config });
    prepare(h);
    h.bot.start();
    await flush();
    expect(h.logs()).toContain(text);
    expect(h.bot.snapshot().params.stake).toBe(sized.stake);
    expect(h.bot.snapshot().params.multiplier).toBe(sized.multiplier);
    if (config.simulated) expect(h.broker.requests.some((r) => "ticks" in r)).toBe(false);
  });
});

describe("placing", () => {
  it("places, chimes, logs and announces a trade", async () => {
    const h = await started();
    expect(h.engine.placed[0]).toEqual({
      symbolCode: "BOOM500",
      side: "Buy",
      stake: 1,
      multiplier: 300,
      currency: "USD",
      tp: 0.5,
      // The default stop loss of 2 is above the stake of 1: the trade's stop loss is its stake.
      sl: 1,
      wallet: undefined,
    });
    expect(h.logs().slice(1)).toEqual(["Recovery level 0/4 - staking 1 USD", "Buy 1 USD @ ×300 (contract #c1)"]);
    expect(h.sounds.playPlacementChime).toHaveBeenCalledTimes(1);
    expect(h.server.botEvent).toHaveBeenLastCalledWith("📊 *Rebound Planner*: Buy 1 USD ×300 on BOOM500 (#c1)");
    expect(h.trades()).toEqual([
      { id: "c1", side: "Buy", stake: 1, pl: 0, live: true, symbolCode: "BOOM500", openTime: h.timers.now(), entryPrice: 5000 },
    ]);
    expect(h.engine.listenerCount("c1")).toBe(1);
  });

  it.each<[string, unknown, string]>([
    [
      "a broker refusal with a code",
      brokerError("InsufficientBalance", "Balance too low"),
      "Trade failed [InsufficientBalance]: Balance too low",
    ],
    ["an error without a code", new Error("socket closed"), "Trade failed: socket closed"],
    ["a missing simulated price", new MarketDataError(), "Could not get a live price - try again"],
  ])("logs %s and waits without trading", async (_, error, text) => {
    const h = botHarness(REBOUND);
    h.engine.failAt.set(1, error);
    h.bot.start();
    await flush();
    expect(h.bot.snapshot().activity[0]).toMatchObject({ msg: text, kind: "bad" });
    await h.timers.advance(600_000);
    expect(h.engine.placed).toHaveLength(1);
  });

  it("drops a placement asked for while another is in flight", async () => {
    const h = botHarness({ strategyType: "drift_follower" });
    h.engine.holdPlacements = true;
    h.bot.start();
    await flush();
    h.feeds.tick("BOOM500", 5000);
    h.feeds.tick("BOOM500", 5000.1);
    h.feeds.tick("BOOM500", 5000.2);
    await flush();
    expect(h.engine.placed).toHaveLength(1);
  });

  it("logs a close, plays the close sound and writes the trade to the history", async () => {
    const h = await started();
    await h.timers.advance(5000);
    h.engine.emit("c1", { profit: -2, is_sold: 1, current_spot: 4996 });
    await flush();
    expect(h.logs()).toContain("Contract #c1 closed -2.00");
    expect(h.sounds.playCloseSound).toHaveBeenCalledTimes(1);
    expect(h.journal.history).toEqual([
      {
        id: "c1",
        symbol: "Boom 500",
        symbolCode: "BOOM500",
        side: "Buy",
        stake: 1,
        entryPrice: 5000,
        exitPrice: 4996,
        pl: -2,
        openTime: h.timers.now() - 5000,
        closeTime: h.timers.now(),
      },
    ]);
    // A replayed sold update changes nothing.
    h.engine.emit("c1", { profit: -3, is_sold: 1 });
    await flush();
    expect(h.journal.history).toHaveLength(1);
    expect(h.logs().filter((l) => l.startsWith("Contract #c1 closed"))).toHaveLength(1);
  });

  it.each<[string, { target: number; limit: number }, number, string]>([
    ["the target", { target: 0.5, limit: 50 }, 0.5, "Session target reached - stopping"],
    ["the loss limit", { target: 0, limit: 1 }, -1, "Session loss limit reached - stopping"],
  ])("stops at %s after a close", async (_, sessionLimits, profit, text) => {
    const h = await started({ ...REBOUND, sessionLimits });
    await h.close("c1", profit);
    expect(h.bot.snapshot().state).toBe("stopped");
    expect(h.logs()).toContain(text);
    expect(h.engine.placed).toHaveLength(1);
  });

  it("keeps the newest 300 activity entries", async () => {
    const h = botHarness();
    for (let i = 0; i < ACTIVITY_CAP + 10; i += 1) h.bot.log(`entry ${i}`);
    const activity = h.bot.snapshot().activity;
    expect(activity).toHaveLength(ACTIVITY_CAP);
    expect(activity[0]?.msg).toBe(`entry ${ACTIVITY_CAP + 9}`);
    expect(activity[ACTIVITY_CAP - 1]?.msg).toBe("entry 10");
  });

  it("gives every listener a snapshot at once and new lists after each change", async () => {
    const h = botHarness();
    const seen: number[] = [];
    h.bot.subscribe((s) => seen.push(s.activity.length));
    const before = h.bot.snapshot();
    h.bot.log("hello");
    expect(seen).toEqual([0, 1]);
    expect(h.bot.snapshot().activity).not.toBe(before.activity);
  });
});

describe("pause, resume and stop in every state", () => {
  type Setup = (h: BotHarness) => Promise<void>;
  const states: Record<string, Setup> = {
    idle: async () => {},
    running: async (h) => {
      h.bot.start();
      await flush();
    },
    cooldown: async (h) => {
      h.bot.start();
      await flush();
      for (const id of ["c1", "c2", "c3"]) await h.close(id, -1);
    },
    "paused, not reconciled": async (h) => {
      h.bot.start();
      await flush();
      h.broker.setStatus("disconnected");
    },
    "paused, reconciled": async (h) => {
      h.bot.start();
      await flush();
      h.broker.setStatus("disconnected");
      h.broker.setStatus("connected");
      await flush();
    },
    "paused by the user": async (h) => {
      h.bot.start();
      await flush();
      h.bot.pause();
    },
    stopped: async (h) => {
      h.bot.start();
      await flush();
      h.bot.stop();
    },
  };
  const expected: Record<string, Record<"pause" | "resume" | "stop", BotState>> = {
    idle: { pause: "idle", resume: "idle", stop: "stopped" },
    running: { pause: "paused", resume: "running", stop: "stopped" },
    cooldown: { pause: "paused", resume: "cooldown", stop: "stopped" },
    "paused, not reconciled": { pause: "paused", resume: "paused", stop: "stopped" },
    "paused, reconciled": { pause: "paused", resume: "running", stop: "stopped" },
    "paused by the user": { pause: "paused", resume: "running", stop: "stopped" },
    stopped: { pause: "stopped", resume: "stopped", stop: "stopped" },
  };
  const cases = Object.entries(expected).flatMap(([state, actions]) =>
    Object.entries(actions).map(([action, result]) => [state, action as "pause" | "resume" | "stop", result] as const),
  );

  it.each(cases)("%s, then %s: %s", async (state, action, result) => {
    const h = botHarness(REBOUND);
    await states[state]?.(h);
    const logged = h.logs().length;
    h.bot[action]();
    await flush();
    expect(h.bot.snapshot().state).toBe(result);
    // Only a real change of state writes to the activity list.
    const changed = !(state === result || (state.startsWith("paused") && result === "paused"));
    expect(h.logs().length > logged).toBe(changed || (action === "stop" && state !== "stopped"));
  });

  it("pauses on a connection loss with the status in the reason, and keeps the trades open", async () => {
    const h = await started();
    h.broker.setStatus("connecting");
    const snapshot = h.bot.snapshot();
    expect(snapshot.activity[0]).toMatchObject({
      msg: "Connection connecting - paused (existing trades keep their own TP/SL on Deriv)",
      kind: "bad",
    });
    expect(snapshot).toMatchObject({ state: "paused", pausedAt: h.timers.now(), reconciled: false });
    expect(h.engine.sold).toEqual([]);
  });

  it("does nothing on resume before the trades are reconciled", async () => {
    const h = await started();
    h.broker.setStatus("disconnected");
    h.bot.resume();
    expect(h.bot.snapshot().state).toBe("paused");
    expect(h.logs()).not.toContain("Resumed by user");
  });

  it("reconciles after reconnecting: live trades are checked, closed ones are found without a close step", async () => {
    const h = await started();
    h.broker.setStatus("disconnected");
    h.engine.open = new Set();
    h.engine.finalStates.set("c1", { contract_id: "c1", profit: -0.4, is_sold: 1, current_spot: 4999 });
    h.broker.setStatus("connected");
    await flush();
    const snapshot = h.bot.snapshot();
    expect(snapshot.reconciled).toBe(true);
    expect(snapshot.trades[0]).toMatchObject({ pl: -0.4, live: false });
    expect(snapshot.activity[0]).toMatchObject({
      msg: "Reconnected - trades reconciled, ready to resume (tap Resume)",
      kind: "good",
    });
    expect(h.sounds.playCloseSound).not.toHaveBeenCalled();
    expect(h.logs()).not.toContain("Loss - advancing the recovery ladder");
    expect(h.journal.history.map((r) => [r.id, r.pl, r.exitPrice])).toEqual([["c1", -0.4, 4999]]);
    h.bot.resume();
    await flush();
    expect(h.logs().slice(-3)).toEqual([
      "Resumed by user",
      "Recovery level 0/4 - staking 1 USD",
      "Buy 1 USD @ ×300 (contract #c2)",
    ]);
  });

  it("retries a failed open-contract check every 10 s until it succeeds", async () => {
    const h = await started();
    h.broker.setStatus("disconnected");
    h.engine.open = new Error("offline");
    h.broker.setStatus("connected");
    await h.timers.advance(4000);
    expect(h.engine.fetchOpenContractIds).toHaveBeenCalledTimes(3);
    expect(h.bot.snapshot().activity[0]).toMatchObject({ msg: "Some trades could not be verified - retrying", kind: "bad" });
    expect(h.bot.snapshot().reconciled).toBe(false);
    h.engine.open = new Set(["c1"]);
    h.engine.finalStates.set("c1", { contract_id: "c1", profit: 0.25, is_sold: 0 });
    await h.timers.advance(10_000);
    expect(h.bot.snapshot()).toMatchObject({ reconciled: true, trades: [{ id: "c1", pl: 0.25, live: true }] });
  });

  it("stops at the session limits when the reconciliation finds them reached", async () => {
    const h = await started({ ...REBOUND, sessionLimits: { target: 1, limit: 50 } });
    h.broker.setStatus("disconnected");
    h.engine.open = new Set();
    h.engine.finalStates.set("c1", { contract_id: "c1", profit: 1.2, is_sold: 1 });
    h.broker.setStatus("connected");
    await flush();
    expect(h.bot.snapshot().state).toBe("stopped");
    expect(h.logs()).toContain("Session target reached - stopping");
    expect(h.logs()).not.toContain(BOT_TEXT.reconciled);
  });
});

describe("the user's pause", () => {
  it("is reconciled at once and resumes like after a connection pause", async () => {
    const h = await started();
    await h.close("c1", -1);
    h.bot.pause();
    expect(h.bot.snapshot()).toMatchObject({ state: "paused", reconciled: true, pausedAt: h.timers.now() });
    expect(h.bot.snapshot().activity[0]?.msg).toBe("Paused by user");
    await h.close("c2", -2.2);
    expect(h.engine.placed).toHaveLength(2);
    h.bot.resume();
    await flush();
    // The ladder goes on where it stood: two losses, level 2.
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1, 2.2, 4.84]);
  });

  it("needs a new reconciliation when the connection drops during it", async () => {
    const h = await started();
    h.bot.pause();
    h.broker.setStatus("disconnected");
    h.bot.resume();
    expect(h.bot.snapshot()).toMatchObject({ state: "paused", reconciled: false });
    h.engine.open = new Set(["c1"]);
    h.broker.setStatus("connected");
    await flush();
    h.bot.resume();
    expect(h.bot.snapshot().state).toBe("running");
  });
});

describe("a bot started while the connection is down", () => {
  it.each<[string, Partial<BotConfig>, (h: BotHarness) => boolean]>([
    ["Rebound Planner places its first trade", REBOUND, (h) => h.engine.placed.length === 1],
    ["Drift Follower watches ticks", { strategyType: "drift_follower" }, (h) => h.feeds.tickListenerCount("BOOM500") === 1],
    ["Loss Shield watches the journal", { strategyType: "loss_shield" }, (h) => h.journal.listeners.size === 1],
    [
      "Setup Hunter watches candles, sized by its lots",
      { strategyType: "setup_hunter_auto", params: { symbols: ["BOOM500"] } },
      (h) => h.feeds.candleListeners.has("BOOM500") && h.bot.snapshot().params.stake === 25,
    ],
  ])("is paused at once and begins on resume: %s", async (_, config, begun) => {
    const h = await started(config, { status: "disconnected" });
    expect(h.bot.snapshot().state).toBe("paused");
    expect(begun(h)).toBe(false);
    expect(h.broker.requests).toEqual([]);
    expect(h.server.botEvent).not.toHaveBeenCalled();
    h.broker.setStatus("connected");
    await flush();
    h.bot.resume();
    await flush();
    expect(h.bot.snapshot().state).toBe("running");
    expect(begun(h)).toBe(true);
  });
});

describe("stopping", () => {
  it("sells the open trade and journals 1500 ms later with the final figures", async () => {
    const h = await started();
    h.engine.sellStreamsSold = false;
    h.bot.stop("Stopped by user");
    expect(h.engine.sold).toEqual(["c1"]);
    expect(h.feeds.tickListenerCount("BOOM500")).toBe(0);
    await h.timers.advance(1000);
    h.engine.emit("c1", { profit: -0.75, is_sold: 1 });
    await h.timers.advance(499);
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    await h.timers.advance(1);
    expect(h.journal.sessions).toEqual([
      { sessionId: "run-1", time: h.timers.now(), symbol: "Boom 500", trades: 1, result: -0.75, botSku: "bot-rebound-planner" },
    ]);
    expect(h.engine.released).toEqual(["c1"]);
    expect(h.store.record).toBeNull();
    expect(h.broker.listeners.size).toBe(0);
  });

  it("reads the final state of a trade whose sold update never came", async () => {
    const h = await started();
    h.engine.sellStreamsSold = false;
    h.bot.stop();
    h.engine.finalStates.set("c1", { contract_id: "c1", profit: 0.4, is_sold: 1 });
    await h.timers.advance(1500);
    expect(h.journal.sessions[0]).toMatchObject({ trades: 1, result: 0.4 });
    expect(h.journal.history.map((r) => [r.id, r.pl])).toEqual([["c1", 0.4]]);
  });

  it("writes no journal entry for a bot that never traded", async () => {
    const h = await started({ strategyType: "loss_shield" });
    h.bot.stop();
    await h.timers.advance(1500);
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    expect(h.store.record).toBeNull();
    expect(h.store.cleared).toEqual(["run-1"]);
  });

  it.each<[string, boolean, string | null]>([
    ["settles a simulated bot's contracts", false, null],
    ["logs a failed settlement", true, "Could not save your simulated balance - it will sync next time you check."],
  ])("%s", async (_, fails, text) => {
    const h = await started({ ...REBOUND, simulated: true, wallet: "real" });
    if (fails) h.engine.settleClosedContracts.mockRejectedValueOnce(new Error("down"));
    h.bot.stop();
    await h.timers.advance(1500);
    expect(h.journal.sessions[0]).toMatchObject({ simulated: true, botSku: "bot-rebound-planner" });
    expect(h.engine.settleClosedContracts).toHaveBeenCalledWith("real", ["c1"]);
    expect(h.bot.snapshot().activity[0]?.msg === text).toBe(fails);
  });

  it("sells and journals a trade whose buy was answered after the stop", async () => {
    const h = botHarness(REBOUND);
    h.engine.holdPlacements = true;
    h.bot.start();
    await flush();
    h.bot.stop();
    await h.timers.advance(1500);
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    h.engine.answerPlacement();
    await flush();
    expect(h.engine.sold).toEqual(["c1"]);
    expect(h.journal.sessions[0]).toMatchObject({ trades: 1 });
  });
});

describe("a trade the stop could not sell", () => {
  it("stays live and followed, is sold again until the broker sells it, and is journalled once closed", async () => {
    const h = await started();
    h.engine.failSells.set("c1", brokerError("RateLimit", "Too many requests"));
    h.bot.stop();
    await h.timers.advance(1500);
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    expect(h.trades()[0]?.live).toBe(true);
    expect(h.engine.listenerCount("c1")).toBe(1);
    expect(h.store.record).toMatchObject({ phase: "stopping", trades: [{ id: "c1", live: true }] });
    await h.timers.advance(10_000);
    expect(h.engine.sellContract.mock.calls.length).toBeGreaterThanOrEqual(2);
    h.engine.failSells.delete("c1");
    h.engine.profits.set("c1", -0.6);
    await h.timers.advance(30_000);
    expect(h.journal.sessions).toEqual([expect.objectContaining({ sessionId: "run-1", trades: 1, result: -0.6 })]);
    expect(h.store.record).toBeNull();
    // Nothing keeps going once journalled.
    const sells = h.engine.sellContract.mock.calls.length;
    await h.timers.advance(60_000);
    expect(h.engine.sellContract).toHaveBeenCalledTimes(sells);
    expect(h.timers.waiting()).toEqual([]);
  });

  it("sells as soon as the connection is back", async () => {
    const h = await started();
    h.engine.failSells.set("c1", brokerError("Disconnected", "Connection lost"));
    h.bot.stop();
    h.broker.setStatus("disconnected");
    await h.timers.advance(60_000);
    expect(h.engine.sold).toEqual([]);
    h.engine.failSells.delete("c1");
    h.broker.setStatus("connected");
    await flush();
    expect(h.engine.sold).toEqual(["c1"]);
    expect(h.journal.sessions).toHaveLength(1);
  });
});

describe("close steps act only while the bot is running", () => {
  it.each<[string, number, string]>([
    ["a loss does not start a cooldown", -1, "1 losses in a row - cooling down for 300s"],
    ["a win does not place the next trade", 1, "Win - resetting to base stake"],
  ])("on a stopped bot %s", async (_, profit, text) => {
    const h = await started({ params: { cooldownAfterLosses: 1, cooldownSeconds: 300 } });
    h.engine.profits.set("c1", profit);
    h.bot.stop();
    await h.timers.advance(400_000);
    expect(h.bot.snapshot().state).toBe("stopped");
    expect(h.logs()).not.toContain(text);
    expect(h.engine.placed).toHaveLength(1);
    expect(h.journal.sessions[0]).toMatchObject({ result: profit });
  });

  it.each<[string, { target: number; limit: number }, BotState]>([
    ["runs only the session limits check", { target: 0, limit: 50 }, "paused"],
    ["still stops at the loss limit", { target: 0, limit: 1 }, "stopped"],
  ])("on a paused bot it %s", async (_, sessionLimits, state) => {
    const h = await started({ params: { cooldownAfterLosses: 1 }, sessionLimits });
    h.bot.pause();
    await h.close("c1", -1);
    expect(h.bot.snapshot().state).toBe(state);
    expect(h.logs()).not.toContain("1 losses in a row - cooling down for 300s");
    expect(h.engine.placed).toHaveLength(1);
  });
});

describe("a change of broker account", () => {
  it.each<[string, Partial<BotConfig>, (h: BotHarness) => Promise<void>]>([
    ["on a status change", REBOUND, async (h) => h.broker.setStatus("connected")],
    ["on a lost connection", REBOUND, async (h) => h.broker.setStatus("disconnected")],
    ["before a placement", { strategyType: "drift_follower" }, async (h) => h.feeds.tick("BOOM500", 5000)],
    ["on the periodic check", REBOUND, (h) => h.timers.advance(5000)],
    ["on a contract update", REBOUND, (h) => h.close("c1", 0.5)],
  ])("pauses the bot %s without trading on the new login, and resumes it when its login is back", async (_, config, trigger) => {
    const h = await started(config);
    const placed = h.engine.placed.length;
    h.account.loginId = "CR2";
    await trigger(h);
    await h.timers.advance(60_000);
    expect(h.bot.snapshot().state).toBe("paused");
    expect(h.bot.snapshot().activity.map((a) => a.msg)).toContain(BOT_TEXT.accountAway);
    expect(h.engine.placed).toHaveLength(placed);
    expect(h.engine.sold).toEqual([]);
    expect(h.engine.fetchOpenContractIds).not.toHaveBeenCalled();
    // Its run stays stored as running, for its own login.
    expect(h.store.record).toMatchObject({ phase: "running", loginId: "CR1" });

    h.engine.open = new Set(
      h
        .trades()
        .filter((t) => t.live)
        .map((t) => t.id),
    );
    h.account.loginId = "CR1";
    h.broker.setStatus("connected");
    await h.timers.advance(5000);
    expect(h.bot.snapshot().state).toBe("running");
    expect(h.bot.snapshot().activity[0]?.msg).not.toBe(BOT_TEXT.accountAway);
    expect(h.logs()).toContain(BOT_TEXT.accountBack);
  });

  it("stopped while another login is in use, sells its trades once that login is back, then journals", async () => {
    const h = await started();
    h.account.loginId = "CR2";
    await h.timers.advance(5000);
    h.bot.stop();
    await h.timers.advance(60_000);
    expect(h.engine.sold).toEqual([]);
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    expect(h.store.record).toMatchObject({ phase: "stopping", loginId: "CR1" });

    h.account.loginId = "CR1";
    await h.timers.advance(40_000);
    expect(h.engine.sold).toEqual(["c1"]);
    expect(h.journal.sessions).toHaveLength(1);
  });

  it("takes the first login seen when started before one was known", async () => {
    const h = await started(REBOUND, { status: "disconnected", loginId: null });
    h.account.loginId = "CR2";
    h.broker.setStatus("connected");
    await flush();
    h.bot.resume();
    await flush();
    expect(h.bot.snapshot()).toMatchObject({ state: "running", loginId: "CR2" });
    expect(h.engine.placed).toHaveLength(1);
    expect(h.store.record?.loginId).toBe("CR2");
  });

  it("is no change while no login is known", async () => {
    const h = await started();
    h.account.loginId = null;
    await h.timers.advance(60_000);
    expect(h.bot.snapshot().state).toBe("running");
  });
});

describe("the stored run", () => {
  it("is written at start, before and after a buy, on a close and at the stop, and cleared once journalled", async () => {
    const h = botHarness(REBOUND);
    h.engine.holdPlacements = true;
    h.bot.start();
    await flush();
    expect(h.store.writes[0]).toMatchObject({
      sessionId: "run-1",
      loginId: "CR1",
      vendorUserId: 7,
      phase: "running",
      trades: [],
      config: { sku: "bot-rebound-planner", strategyType: "rebound_planner", currency: "USD", isVirtual: true },
    });
    expect(h.store.record?.pendingBuy).toEqual({ side: "Buy", stake: 1, symbolCode: "BOOM500", since: h.timers.now() });
    h.engine.answerPlacement();
    await flush();
    expect(h.store.record?.pendingBuy).toBeUndefined();
    expect(h.store.record?.trades.map((t) => [t.id, t.live])).toEqual([["c1", true]]);
    h.engine.emit("c1", { profit: -1, is_sold: 1 });
    await flush();
    expect(h.store.writes.some((w) => w.trades[0]?.live === false)).toBe(true);
    h.bot.stop();
    expect(h.store.record?.phase).toBe("stopping");
    h.engine.answerPlacement();
    await h.timers.advance(1500);
    expect(h.store.record).toBeNull();
  });

  it.each<[string, unknown, boolean]>([
    ["keeps the buy of a lost connection as pending", brokerError("Disconnected", "Connection lost"), true],
    ["drops the buy the broker refused", brokerError("InvalidContract", "No"), false],
  ])("%s", async (_, error, pending) => {
    const h = botHarness(REBOUND);
    h.engine.failAt.set(1, error);
    h.bot.start();
    await flush();
    expect(h.store.record?.pendingBuy !== undefined).toBe(pending);
  });

  it("adopts the contract of a buy lost with the connection at the reconciliation", async () => {
    const h = botHarness(REBOUND);
    h.engine.failAt.set(1, brokerError("Disconnected", "Connection lost"));
    h.bot.start();
    await flush();
    h.broker.setStatus("disconnected");
    h.engine.open = new Set(["900"]);
    h.engine.finalStates.set("900", {
      contract_id: 900,
      profit: -0.1,
      is_sold: 0,
      underlying: "BOOM500",
      contract_type: "MULTUP",
      buy_price: 1,
    });
    h.broker.setStatus("connected");
    await flush();
    expect(h.trades()).toMatchObject([{ id: "900", side: "Buy", stake: 1, live: true, pl: -0.1 }]);
    expect(h.store.record?.pendingBuy).toBeUndefined();
    expect(h.engine.listenerCount("900")).toBe(1);
  });
});
