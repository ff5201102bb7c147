import { describe, expect, it } from "vitest";
import type { ConnectionStatus } from "../broker/types";
import type { ContractUpdate } from "../trading/types";
import { botFactory } from "./botSession";
import { BOT_TEXT } from "./botRules";
import type { BotRunRecord } from "./botTypes";
import { botHarness, flush, storedRun, storedTrade, type BotHarness } from "./botFixture";

const trade = storedTrade;

function record(overrides: Partial<BotRunRecord> = {}): BotRunRecord {
  return storedRun({ trades: [trade("101", { pl: 0.4, live: false, final: true }), trade("102")], ...overrides });
}

function restored(
  stored: BotRunRecord,
  options: { status?: ConnectionStatus; loginId?: string | null } = {},
  prepare: (h: BotHarness) => void = () => {},
): BotHarness & { restoredBot: ReturnType<ReturnType<typeof botFactory>["restore"]> } {
  const h = botHarness({}, options);
  prepare(h);
  const restoredBot = botFactory(h.detector).restore(stored, h.deps);
  return {
    ...h,
    restoredBot,
    logs: () => [...restoredBot.snapshot().activity].reverse().map((a) => a.msg),
    trades: () => restoredBot.snapshot().trades,
  };
}

function openState(id: string, overrides: Partial<ContractUpdate> = {}): ContractUpdate {
  return {
    contract_id: Number(id),
    profit: -0.2,
    is_sold: 0,
    underlying: "BOOM500",
    contract_type: "MULTUP",
    buy_price: 1,
    purchase_time: 700,
    ...overrides,
  };
}

describe("taking up a running bot after a restart", () => {
  it("comes back paused, follows its live trades, reconciles and begins on resume", async () => {
    const h = restored(record(), { status: "disconnected" });
    expect(h.restoredBot.snapshot()).toMatchObject({ state: "paused", reconciled: false, loginId: "CR1" });
    expect(h.logs()).toEqual([BOT_TEXT.restarted]);
    await flush();
    expect(h.engine.listenerCount("102")).toBe(1);
    expect(h.engine.listenerCount("101")).toBe(0);
    h.engine.open = new Set(["102"]);
    h.engine.finalStates.set("102", { contract_id: 102, profit: -0.3, is_sold: 0 });
    h.broker.setStatus("connected");
    await flush();
    expect(h.restoredBot.snapshot()).toMatchObject({ reconciled: true, pl: 0.1 });
    expect(h.logs().at(-1)).toBe(BOT_TEXT.reconciled);
    expect(h.engine.placed).toEqual([]);
    h.engine.emit("102", { profit: 0.2, is_sold: 1 });
    await flush();
    h.restoredBot.resume();
    await flush();
    // The strategy begins now: the Rebound Planner places at level 0.
    expect(h.engine.placed.map((o) => o.stake)).toEqual([1]);
    expect(h.store.record).toMatchObject({ sessionId: "stored-run", trades: [{ id: "101" }, { id: "102" }, { id: "c1" }] });
  });

  it.each<[string, Record<string, ContractUpdate>, string[]]>([
    ["adopts the open contract that matches the lost buy", { "900": openState("900") }, ["900"]],
    ["skips a contract of the other side", { "900": openState("900", { contract_type: "MULTDOWN" }) }, []],
    ["skips a contract of another stake", { "900": openState("900", { buy_price: 2 }) }, []],
    ["skips a contract on another market", { "900": openState("900", { underlying: "CRASH500" }) }, []],
    ["skips a contract bought before the bot's own", { "100": openState("100") }, []],
    ["adopts at most one contract", { "900": openState("900"), "901": openState("901") }, ["900"]],
  ])("%s", async (_, states, adopted) => {
    const stored = record({
      pendingBuy: { side: "Buy", stake: 1, symbolCode: "BOOM500", since: 600_000 },
      trades: [trade("102")],
    });
    const h = restored(stored, {}, (x) => {
      x.engine.open = new Set(["102", ...Object.keys(states)]);
      for (const [id, state] of Object.entries(states)) x.engine.finalStates.set(id, state);
      x.engine.finalStates.set("102", { contract_id: 102, profit: 0, is_sold: 0 });
    });
    await flush();
    expect(h.trades().map((t) => t.id)).toEqual(["102", ...adopted]);
    expect(h.store.record?.pendingBuy).toBeUndefined();
    if (adopted[0]) expect(h.trades()[1]).toMatchObject({ side: "Buy", stake: 1, live: true, openTime: 700_000 });
  });
});

describe("stopping a taken-up bot with two open trades", () => {
  it("sells both and journals 1500 ms later with the final updates that came in between", async () => {
    const h = restored(record({ trades: [trade("101"), trade("102")] }), { status: "disconnected" });
    await flush();
    h.engine.sellStreamsSold = false;
    h.restoredBot.stop("Stopped by user");
    expect(h.engine.sold).toEqual(["101", "102"]);
    await h.timers.advance(700);
    h.engine.emit("101", { profit: 1.25, is_sold: 1 });
    h.engine.emit("102", { profit: -0.5, is_sold: 1 });
    await h.timers.advance(799);
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    await h.timers.advance(1);
    expect(h.journal.sessions).toEqual([
      {
        sessionId: "stored-run",
        time: h.timers.now(),
        symbol: "Boom 500",
        trades: 2,
        result: 0.75,
        botSku: "bot-rebound-planner",
      },
    ]);
    expect(h.store.cleared).toEqual(["stored-run"]);
  });
});

describe("taking up a stopped bot after a restart", () => {
  it("sells what is still open and journals once all is closed", async () => {
    const h = restored(record({ phase: "stopping" }), {}, (x) => {
      x.engine.open = new Set(["102"]);
      x.engine.profits.set("102", -0.9);
    });
    await flush();
    expect(h.restoredBot.snapshot().state).toBe("stopped");
    expect(h.engine.sold).toEqual(["102"]);
    expect(h.journal.sessions).toEqual([
      expect.objectContaining({ sessionId: "stored-run", trades: 2, result: -0.5, botSku: "bot-rebound-planner" }),
    ]);
    expect(h.store.cleared).toEqual(["stored-run"]);
  });

  it("journals at once when nothing is left open", async () => {
    const h = restored(record({ phase: "stopping", trades: [trade("101", { pl: 0.4, live: false, final: true })] }), {
      status: "disconnected",
    });
    await flush();
    expect(h.journal.sessions).toHaveLength(1);
    expect(h.engine.sellContract).not.toHaveBeenCalled();
  });

  it("reads a closed trade stored without final figures again and journals the broker's profit, not the stored one", async () => {
    const h = restored(record({ phase: "stopping", trades: [trade("101", { pl: 0.4, live: false })] }), {}, (x) => {
      x.engine.finalStates.set("101", { contract_id: 101, profit: -0.65, is_sold: 1 });
    });
    await flush();
    await h.timers.advance(2000);
    expect(h.journal.sessions).toEqual([expect.objectContaining({ trades: 1, result: -0.65 })]);
  });
});

describe("a stored run of another broker login", () => {
  it.each<[string, string | null, (h: BotHarness) => void]>([
    ["restored while another login is in use", "CR9", () => {}],
    [
      "restored before the login was known, which then turns out to differ",
      null,
      (h) => {
        h.account.loginId = "CR9";
        h.broker.setStatus("connected");
      },
    ],
  ])("%s: waits paused, touching nothing, and is reconciled when its own login is back", async (_, loginAtRestore, after) => {
    const stored = record();
    const h = restored(stored, { loginId: loginAtRestore, status: "connecting" });
    h.store.record = structuredClone(stored);
    after(h);
    await h.timers.advance(30_000);
    const snapshot = h.restoredBot.snapshot();
    expect(snapshot.state).toBe("paused");
    expect(snapshot.activity[0]?.msg).toBe(BOT_TEXT.accountAway);
    expect(h.engine.sold).toEqual([]);
    expect(h.engine.fetchOpenContractIds).not.toHaveBeenCalled();
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    expect(h.store.cleared).toEqual([]);
    expect(h.store.record?.sessionId).toBe("stored-run");

    h.engine.open = new Set(["102"]);
    h.account.loginId = "CR1";
    h.broker.setStatus("connected");
    await h.timers.advance(5000);
    expect(h.engine.fetchOpenContractIds).toHaveBeenCalled();
    expect(h.restoredBot.snapshot()).toMatchObject({ state: "paused", reconciled: true });
    expect(h.engine.listenerCount("102")).toBe(1);
  });
});

describe("a stored Loss Shield", () => {
  it("comes back with its block in force: nobody stopped it", async () => {
    const shield = record({
      config: {
        ...record().config,
        sku: "bot-loss-shield",
        strategyType: "loss_shield",
        params: { dailyLossLimit: 20, maxSessions: 6 },
      },
      trades: [],
    });
    const h = restored(shield, {}, (x) => x.journal.setToday([-25]));
    await flush();
    expect(h.restoredBot.snapshot()).toMatchObject({
      state: "running",
      blocked: true,
      blockedReason: "Daily loss limit reached (-25.00 / -20)",
    });
  });
});

describe("a stored simulated run", () => {
  it("is not taken up: its contracts were settled at start", async () => {
    const h = restored(record({ config: { ...record().config, simulated: true, wallet: "demo" } }));
    await flush();
    expect(h.restoredBot.snapshot().state).toBe("stopped");
    expect(h.logs()).toEqual([BOT_TEXT.restartedSimulated]);
    expect(h.store.cleared).toEqual(["stored-run"]);
    expect(h.engine.subscribeContractUpdates).not.toHaveBeenCalled();
  });
});
