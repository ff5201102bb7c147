// A bot run taken up from local storage or finished by a read rather than its stream: final
// figures kept, exits watched while paused, and the session limits applied.
import { describe, expect, it } from "vitest";
import { botFactory } from "./botSession";
import { botHarness, flush, storedRun, storedTrade } from "./botFixture";
import { localRunStore } from "./botStorage";
import type { BotRunRecord } from "./botTypes";

const trade = storedTrade;
const record = storedRun;

describe("a stored run read back from local storage", () => {
  it("keeps a closed trade's final figure: a stopping run with nothing open journals at once", async () => {
    const storage = window.localStorage;
    storage.clear();
    const store = localRunStore(storage);
    store.write(record({ phase: "stopping", trades: [trade("101", { pl: -0.4, live: false, final: true })] }));

    const h = botHarness();
    // The broker cannot give the old contract's state now; the stored figure is already final.
    const bot = botFactory(h.detector).restore(store.readAll()[0] as BotRunRecord, { ...h.deps, runStore: store });
    await h.timers.advance(60_000);

    expect(h.journal.sessions).toEqual([expect.objectContaining({ trades: 1, result: -0.4 })]);
    expect(bot.snapshot().trades[0]?.unresolved).toBeUndefined();
    storage.clear();
  });
});

describe("a Drift Follower taken up after a restart", () => {
  it("sells a trade past its maximum hold time while it waits paused for the user: a pause never stops exits", async () => {
    const drift = record({
      config: {
        ...record().config,
        sku: "bot-drift-follower",
        name: "Drift Follower",
        strategyType: "drift_follower",
        params: { stake: 1, takeProfit: 0.3, maxHoldSeconds: 60, spikeThresholdPct: 0.5, pauseAfterSpikeSeconds: 60 },
      },
      trades: [trade("102", { openTime: 990_000 })],
    });
    const h = botHarness();
    h.engine.open = new Set(["102"]);
    h.engine.finalStates.set("102", { contract_id: 102, profit: -0.2, is_sold: 0 });
    const bot = botFactory(h.detector).restore(drift, h.deps);
    await flush();
    expect(bot.snapshot()).toMatchObject({ state: "paused", reconciled: true });

    // Opened at 990 000 with a hold of 60 s: due at 1 050 000. The user has not resumed yet.
    await h.timers.advance(120_000);
    expect(h.engine.sold).toEqual(["102"]);
  });
});

describe("a running bot's trade found sold by a read rather than its stream", () => {
  it("still counts toward the session loss limit: the bot stops instead of trading on", async () => {
    const h = botHarness({
      strategyType: "drift_follower",
      params: { stake: 2, takeProfit: 0.3, maxHoldSeconds: 180, spikeThresholdPct: 0.5, pauseAfterSpikeSeconds: 60 },
      sessionLimits: { target: 0, limit: 1 },
    });
    h.bot.start();
    await flush();
    h.feeds.tick("BOOM500", 5000);
    await flush();
    expect(h.engine.placed).toHaveLength(1);

    // The hold time sells it; the sold update never comes, and the book reads the sold state.
    h.engine.sellStreamsSold = false;
    h.engine.finalStates.set("c1", { contract_id: "c1", profit: -2, is_sold: 1 });
    await h.timers.advance(180_000 + 5000);
    expect(h.trades()).toMatchObject([{ id: "c1", live: false, pl: -2 }]);

    h.feeds.tick("BOOM500", 5000.1);
    await flush();
    expect(h.bot.snapshot().state).toBe("stopped");
    expect(h.engine.placed).toHaveLength(1);
  });
});
