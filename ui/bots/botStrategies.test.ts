import { describe, expect, it } from "vitest";
import type { BotConfig } from "./botTypes";
import { botHarness, flush, type BotHarness } from "./botFixture";
import type { EntryEvent, ResolvedEvent, SetupEvent } from "./setupTypes";

async function started(config: Partial<BotConfig>, prepare: (h: BotHarness) => void = () => {}): Promise<BotHarness> {
  const h = botHarness(config);
  prepare(h);
  h.bot.start();
  await flush();
  return h;
}

describe("Rebound Planner", () => {
  const LADDER = { params: { baseStake: 1, stakeMultiplier: 2.2, cooldownAfterLosses: 3, cooldownSeconds: 300 } };

  it.each<[string, string, string, "Buy" | "Sell"]>([
    ["auto on a Boom market trades with the spikes", "auto", "BOOM500", "Buy"],
    ["auto on a Crash market trades with the spikes", "auto", "CRASH500", "Sell"],
    ["down sells", "down", "BOOM500", "Sell"],
    ["up buys", "up", "CRASH1000", "Buy"],
  ])("%s", async (_, direction, code, side) => {
    const h = await started({ params: { direction }, symbol: { code, label: code, spikes: "up", avg: 500 } });
    expect(h.engine.placed[0]?.side).toBe(side);
  });

  it("stakes 1, 2.2 and 4.84 on three losses, then cools down and resumes at the base stake", async () => {
    const h = await started(LADDER);
    await h.close("c1", -1);
    await h.close("c2", -2.2);
    await h.close("c3", -4.84);
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1, 2.2, 4.84]);
    expect(h.bot.snapshot().state).toBe("cooldown");
    expect(h.bot.snapshot().activity[0]).toMatchObject({ msg: "3 losses in a row - cooling down for 300s", kind: "bad" });
    expect(h.logs().filter((l) => l === "Loss - advancing the recovery ladder")).toHaveLength(2);
    await h.timers.advance(299_999);
    expect(h.engine.placed).toHaveLength(3);
    await h.timers.advance(1);
    expect(h.bot.snapshot().state).toBe("running");
    expect(h.logs().slice(-3)).toEqual([
      "Cooldown finished - resuming at base stake",
      "Recovery level 0/4 - staking 1 USD",
      "Buy 1 USD @ ×300 (contract #c4)",
    ]);
  });

  it("returns to the base stake after a win at level 2", async () => {
    const h = await started(LADDER);
    await h.close("c1", -1);
    await h.close("c2", -2.2);
    await h.close("c3", 0.5);
    expect(h.logs()).toContain("Win - resetting to base stake");
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1, 2.2, 4.84, 1]);
  });

  it("caps a stop loss above the stake at the stake, which the broker accepts", async () => {
    const h = await started({ params: { baseStake: 1, stakeMultiplier: 2.2, stopLoss: 2, cooldownAfterLosses: 5 } });
    await h.close("c1", -1);
    expect(h.engine.placed.map((o) => [o.stake, o.sl])).toEqual([
      [1, 1],
      [2.2, 2],
    ]);
  });

  it("never stakes above the highest level", async () => {
    const h = await started({ params: { baseStake: 1, stakeMultiplier: 2, maxLevels: 2, cooldownAfterLosses: 10 } });
    for (const id of ["c1", "c2", "c3", "c4"]) await h.close(id, -0.1);
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1, 2, 4, 4, 4]);
  });

  it("drops a cooldown on a connection loss and places at the base stake at once after resume", async () => {
    const h = await started(LADDER);
    for (const id of ["c1", "c2", "c3"]) await h.close(id, -1);
    h.broker.setStatus("disconnected");
    await h.timers.advance(300_000);
    expect(h.engine.placed).toHaveLength(3);
    expect(h.logs()).not.toContain("Cooldown finished - resuming at base stake");
    h.broker.setStatus("connected");
    await flush();
    h.bot.resume();
    await flush();
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1, 2.2, 4.84, 1]);
  });

  it("places nothing on resume while its trade is still open, and goes on when that trade closes", async () => {
    const h = await started(LADDER);
    h.broker.setStatus("disconnected");
    h.engine.open = new Set(["c1"]);
    h.broker.setStatus("connected");
    await flush();
    h.bot.resume();
    await flush();
    expect(h.engine.placed).toHaveLength(1);
    await h.close("c1", -1);
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1, 2.2]);
  });

  it("goes on when a trade's stream reports it closed before its placement finished", async () => {
    const h = botHarness(LADDER);
    h.engine.subscribeContractUpdates.mockImplementationOnce(async (id, listener) => {
      listener({ contract_id: id, profit: -1, is_sold: 1 });
      return () => {};
    });
    h.bot.start();
    await flush();
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1, 2.2]);
  });

  it("reads parameters given as text as numbers, and unreadable ones as the defaults", async () => {
    const h = await started({ params: { baseStake: "2", takeProfit: "0.75", stopLoss: "n/a", multiplier: " 100 " } });
    expect(h.engine.placed[0]).toMatchObject({ stake: 2, tp: 0.75, sl: 2, multiplier: 100 });
    expect(h.logs()).toContain("Recovery level 0/4 - staking 2 USD");
  });
});

describe("Drift Follower", () => {
  const DRIFT: Partial<BotConfig> = {
    strategyType: "drift_follower",
    params: { stake: 2, takeProfit: 0.3, maxHoldSeconds: 180, spikeThresholdPct: 0.5, pauseAfterSpikeSeconds: 60 },
  };

  it("trades against the spikes with a take profit and no stop loss", async () => {
    const h = await started(DRIFT);
    h.feeds.tick("BOOM500", 5000);
    await flush();
    expect(h.engine.placed[0]).toMatchObject({ side: "Sell", stake: 2, tp: 0.3, sl: undefined });
  });

  it("waits 60 s after a 0.6 % tick before the next entry and leaves the open trade alone", async () => {
    const h = await started(DRIFT);
    h.feeds.tick("BOOM500", 5000);
    await flush();
    h.feeds.tick("BOOM500", 5030);
    expect(h.bot.snapshot().activity[0]).toMatchObject({
      msg: "Spike detected (0.600%) - pausing new entries for 60s",
      kind: "bad",
    });
    expect(h.engine.sold).toEqual([]);
    await h.close("c1", 0.3);
    h.feeds.tick("BOOM500", 5030.1);
    await h.timers.advance(59_999);
    expect(h.engine.placed).toHaveLength(1);
    await h.timers.advance(1);
    expect(h.engine.placed).toHaveLength(2);
  });

  it("sells a trade held too long, and its close places the next trade", async () => {
    const h = await started(DRIFT);
    h.feeds.tick("BOOM500", 5000);
    await h.timers.advance(179_999);
    expect(h.engine.sold).toEqual([]);
    await h.timers.advance(1);
    expect(h.logs()).toContain("Max hold time reached - closing contract #c1");
    expect(h.engine.sold).toEqual(["c1"]);
    expect(h.engine.placed).toHaveLength(2);
  });

  it.each<[string, number]>([
    ["while the bot is paused", 100_000],
    ["after the bot was resumed", 50_000],
  ])("sells a trade at its hold time %s: a pause stops new entries, never the exits", async (_, pausedFor) => {
    const h = await started(DRIFT);
    h.feeds.tick("BOOM500", 5000);
    await h.timers.advance(100_000);
    h.bot.pause();
    const holdLeft = 80_000;
    await h.timers.advance(Math.min(pausedFor, holdLeft - 1));
    expect(h.engine.sold).toEqual([]);
    if (pausedFor < holdLeft) {
      h.bot.resume();
      await h.timers.advance(holdLeft - pausedFor - 1 - (Math.min(pausedFor, holdLeft - 1) - pausedFor));
    }
    expect(h.engine.sold).toEqual([]);
    await h.timers.advance(1);
    expect(h.engine.sold).toEqual(["c1"]);
  });

  it("waits after a failed placement until it is resumed after a pause", async () => {
    const h = await started(DRIFT, (x) => x.engine.failAt.set(1, new Error("refused")));
    h.feeds.tick("BOOM500", 5000);
    await flush();
    h.feeds.tick("BOOM500", 5000.1);
    await h.timers.advance(10_000);
    expect(h.engine.placed).toHaveLength(1);
    h.bot.pause();
    h.bot.resume();
    await flush();
    expect(h.engine.placed).toHaveLength(2);
  });
});

describe("Loss Shield", () => {
  const SHIELD: Partial<BotConfig> = { strategyType: "loss_shield", params: { dailyLossLimit: 20, maxSessions: 6 } };

  it("blocks at the daily loss limit and logs it once", async () => {
    const h = await started(SHIELD, (x) => x.journal.setToday([-10, -15]));
    expect(h.bot.snapshot()).toMatchObject({ blocked: true, blockedReason: "Daily loss limit reached (-25.00 / -20)" });
    h.journal.setToday([-10, -15, 1]);
    h.journal.setToday([-10, -15, 1, -2]);
    expect(h.bot.snapshot().blockedReason).toBe("Daily loss limit reached (-26.00 / -20)");
    expect(h.logs().filter((l) => l.startsWith("Daily loss limit reached"))).toHaveLength(1);
  });

  it.each<[string, number[], string | null]>([
    ["counts today's sessions", [1, 1, 1, 1, 1, 1], "Max sessions reached (6/6)"],
    ["prefers the loss over the count", [-5, -5, -5, -5, -5, 1], "Daily loss limit reached (-24.00 / -20)"],
    ["lets a smaller loss through", [-19.99], null],
  ])("%s", async (_, results, reason) => {
    const h = await started(SHIELD, (x) => x.journal.setToday(results));
    expect(h.bot.snapshot()).toMatchObject({ blocked: reason !== null, blockedReason: reason });
  });

  it("lifts the block by itself and stops watching the journal once stopped", async () => {
    const h = await started(SHIELD, (x) => x.journal.setToday([-30]));
    h.journal.setToday([]);
    expect(h.bot.snapshot().blocked).toBe(false);
    h.bot.stop();
    expect(h.journal.listeners.size).toBe(0);
  });
});

describe("Setup Hunter", () => {
  const HUNTER: Partial<BotConfig> = {
    strategyType: "setup_hunter_auto",
    sku: "bot-setup-hunter",
    params: { symbols: ["BOOM500", "CRASH500"], lots: 0.5 },
    sessionLimits: { target: 0, limit: 5 },
  };

  function entry(symbol: string, overrides: Partial<EntryEvent> = {}): EntryEvent {
    const up = symbol.startsWith("BOOM");
    return {
      type: "entry",
      symbol,
      direction: up ? "up" : "down",
      entryPrice: 5000,
      stopLevel: up ? 4984 : 5016,
      tpLevel: up ? 5010 : 4990,
      triggerEpoch: 1700,
      ...overrides,
    };
  }

  function resolved(symbol: string, resolution: ResolvedEvent["resolution"], pointsResult: number): ResolvedEvent {
    return { type: "resolved", symbol, direction: "up", resolution, resolvedPrice: 5000, pointsResult };
  }

  /** One closed candle on `symbol` that yields `events`. */
  async function candle(h: BotHarness, symbol: string, events: SetupEvent[]): Promise<void> {
    h.detector.scripted.set(symbol, [events]);
    h.feeds.candleListeners.get(symbol)?.({ ohlc: { open_time: 1, open: 1, high: 1, low: 1, close: 1 } });
    await flush();
  }

  it("watches the listed markets, skipping unknown codes but counting them", async () => {
    const h = await started({ ...HUNTER, params: { symbols: ["BOOM500", "XAUUSD", "CRASH1000"], granularitySeconds: 0 } });
    expect(h.detector.trackers).toEqual(["BOOM500", "CRASH1000"]);
    expect([...h.feeds.candleGranularity.entries()]).toEqual([
      ["BOOM500", 60],
      ["CRASH1000", 60],
    ]);
    expect(h.logs()).toContain("Setup Hunter watching 3 symbol(s) for setups");
    h.bot.stop();
    expect(h.feeds.releasedCandles).toEqual(["BOOM500", "CRASH1000"]);
  });

  it("enters with money levels from the setup, the stop capped at the session loss limit", async () => {
    const h = await started(HUNTER, (x) => x.server.setupHunterSignalLookup.mockResolvedValue({ signal_event_id: 42 }));
    expect(h.bot.snapshot().params).toMatchObject({ stake: 25, multiplier: 100 });
    await candle(h, "BOOM500", [entry("BOOM500")]);
    // 25 × 100 ÷ 5000 = 0.5 a point: the stop 16 points away is 8, capped at 5; the target is 5.
    expect(h.engine.placed[0]).toMatchObject({ symbolCode: "BOOM500", side: "Buy", stake: 25, multiplier: 100, tp: 5, sl: 5 });
    expect(h.logs()).toContain("Setup Hunter setup confirmed on BOOM500 (Buy) - entering at 5000");
    expect(h.server.setupHunterSignalLookup).toHaveBeenCalledWith("BOOM500", "up", 1700);
    expect(h.trades()[0]?.signalEventId).toBe(42);
    h.bot.stop();
    await h.timers.advance(1500);
    expect(h.journal.sessions[0]).toMatchObject({ trades: 1, botSku: "bot-setup-hunter", signalEventId: 42 });
  });

  it.each<[string, (h: BotHarness) => Promise<void>]>([
    ["another market's trade is live", (h) => candle(h, "BOOM500", [entry("BOOM500")])],
    ["the bot is paused", async (h) => h.bot.pause()],
  ])("ignores an entry while %s", async (_, before) => {
    const h = await started(HUNTER);
    await before(h);
    const placed = h.engine.placed.length;
    await candle(h, "CRASH500", [entry("CRASH500")]);
    expect(h.engine.placed).toHaveLength(placed);
  });

  it("closes on a time-out only the trade of the resolving setup's market", async () => {
    const h = await started(HUNTER);
    await candle(h, "BOOM500", [entry("BOOM500")]);
    await candle(h, "CRASH500", [resolved("CRASH500", "timed_out_no_move", -1)]);
    expect(h.engine.sold).toEqual([]);
    expect(h.bot.snapshot().activity[0]).toMatchObject({
      msg: "Setup Hunter signal on CRASH500 resolved: timed out no move (-1.00 pts)",
      kind: "bad",
    });
    await candle(h, "BOOM500", [resolved("BOOM500", "timed_out_no_move", 0.2)]);
    expect(h.logs()).toContain("Closed - no favorable move within review window (contract #c1)");
    expect(h.engine.sold).toEqual(["c1"]);
  });

  it("on a time-out leaves alone a trade an earlier setup on the same market opened", async () => {
    const h = await started(HUNTER);
    await candle(h, "BOOM500", [entry("BOOM500", { triggerEpoch: 100 })]);
    await candle(h, "BOOM500", [resolved("BOOM500", "target_hit", 3)]);
    // Setup A's trade is still open at the broker; setup B's entry is skipped, then B times out.
    await candle(h, "BOOM500", [entry("BOOM500", { triggerEpoch: 200 })]);
    await candle(h, "BOOM500", [resolved("BOOM500", "timed_out_no_move", 0.1)]);
    expect(h.engine.placed).toHaveLength(1);
    expect(h.engine.sold).toEqual([]);
    expect(h.trades()).toMatchObject([{ id: "c1", live: true }]);
  });

  it.each<[ResolvedEvent["resolution"], number, string, "good" | "bad"]>([
    ["target_hit", 3.5, "Setup Hunter signal on BOOM500 resolved: target hit (+3.50 pts)", "good"],
    ["stopped_out", -2, "Setup Hunter signal on BOOM500 resolved: stopped out (-2.00 pts)", "bad"],
    ["stopped_out", 0, "Setup Hunter signal on BOOM500 resolved: stopped out (+0.00 pts)", "good"],
  ])("reports a %s resolution of %s points", async (resolution, points, text, kind) => {
    const h = await started(HUNTER);
    await candle(h, "BOOM500", [resolved("BOOM500", resolution, points)]);
    expect(h.bot.snapshot().activity[0]).toMatchObject({ msg: text, kind });
  });

  it("runs only the limits check when a trade closes; the next trade waits for a setup", async () => {
    const h = await started(HUNTER);
    await candle(h, "BOOM500", [entry("BOOM500")]);
    await h.close("c1", -1);
    expect(h.bot.snapshot().state).toBe("running");
    expect(h.engine.placed).toHaveLength(1);
    await candle(h, "CRASH500", [entry("CRASH500")]);
    expect(h.engine.placed[1]).toMatchObject({ symbolCode: "CRASH500", side: "Sell" });
  });
});
