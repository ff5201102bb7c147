import { beforeEach, describe, expect, it } from "vitest";
import { MARKETS } from "../broker/constants";
import { MemoryStorage } from "../vendor/apiMemoryStorage";
import type { BotConfig, BotRunRecord } from "./botTypes";
import { BOT_CONFIG_KEY, BOT_RUN_KEY, clearStoredConfig, localRunStore, readStoredConfig, writeStoredConfig } from "./botStorage";

const boom500 = MARKETS[1];
if (boom500 === undefined) throw new Error("no markets");

const config: BotConfig = {
  sku: "bot-rebound-planner",
  name: "Rebound Planner",
  strategyType: "rebound_planner",
  params: { direction: "up", baseStake: "2", multiplier: "200" } as unknown as BotConfig["params"],
  symbol: boom500,
  currency: "USD",
  isVirtual: true,
  confirmedReal: false,
  sessionLimits: { target: 5, limit: 10 },
  usableBalance: 1000,
  simulated: false,
};

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
});

describe("stored bot configuration", () => {
  it("keeps the stored fields with numbers as numbers, and not the account's", () => {
    expect(writeStoredConfig(storage, config)).toBe(true);
    const stored = JSON.parse(storage.getItem(BOT_CONFIG_KEY) ?? "null") as Record<string, unknown>;
    expect(stored).not.toHaveProperty("currency");
    expect(stored).not.toHaveProperty("isVirtual");
    expect(stored).not.toHaveProperty("usableBalance");
    expect(stored.params).toMatchObject({ baseStake: 2, multiplier: 200, maxLevels: 4 });
    expect(readStoredConfig(storage)).toEqual({
      sku: "bot-rebound-planner",
      name: "Rebound Planner",
      strategyType: "rebound_planner",
      params: {
        direction: "up",
        baseStake: 2,
        multiplier: 200,
        takeProfit: 0.5,
        stopLoss: 2,
        maxLevels: 4,
        stakeMultiplier: 2.2,
        cooldownAfterLosses: 3,
        cooldownSeconds: 300,
      },
      symbol: boom500,
      sessionLimits: { target: 5, limit: 10 },
      simulated: false,
      confirmedReal: false,
    });
  });

  it("converts parameters stored as text, and puts defaults in place of values below their minimum", () => {
    storage.setItem(
      BOT_CONFIG_KEY,
      JSON.stringify({
        sku: "bot-loss-shield",
        strategyType: "loss_shield",
        symbol: boom500,
        params: { dailyLossLimit: "0", maxSessions: "3" },
      }),
    );
    expect(readStoredConfig(storage)?.params).toEqual({ dailyLossLimit: 20, maxSessions: 3 });
  });

  it.each([
    { name: "absent", text: null },
    { name: "not JSON", text: "{" },
    { name: "a list", text: "[]" },
    { name: "without a sku", text: JSON.stringify({ strategyType: "loss_shield", symbol: boom500 }) },
    { name: "without a strategy", text: JSON.stringify({ sku: "bot-loss-shield", symbol: boom500 }) },
    {
      name: "with an unknown market",
      text: JSON.stringify({ sku: "x", strategyType: "loss_shield", symbol: { code: "R_100" } }),
    },
  ])("reads a configuration that is $name as none", ({ text }) => {
    if (text !== null) storage.setItem(BOT_CONFIG_KEY, text);
    expect(readStoredConfig(storage)).toBeNull();
  });

  it("takes the market's own record for the stored one", () => {
    storage.setItem(
      BOT_CONFIG_KEY,
      JSON.stringify({ sku: "x", strategyType: "loss_shield", symbol: { code: "CRASH500", label: "?" } }),
    );
    expect(readStoredConfig(storage)?.symbol).toBe(MARKETS[4]);
  });

  it("clears the configuration", () => {
    writeStoredConfig(storage, config);
    clearStoredConfig(storage);
    expect(storage.getItem(BOT_CONFIG_KEY)).toBeNull();
  });
});

const run: BotRunRecord = {
  sessionId: "run-1",
  config: {
    sku: "bot-drift-follower",
    strategyType: "drift_follower",
    params: { stake: 2 },
    symbol: boom500,
    sessionLimits: { target: 0, limit: 5 },
    currency: "USD",
    isVirtual: true,
  },
  loginId: "VRTC100001",
  vendorUserId: 7,
  startedAt: 1_760_000_000_000,
  phase: "running",
  trades: [
    {
      id: "501",
      side: "Sell",
      stake: 2,
      pl: -0.4,
      live: true,
      symbolCode: "BOOM500",
      openTime: 1_760_000_001_000,
      entryPrice: 5012.5,
    },
  ],
};

describe("bot run store", () => {
  it("reads back what it wrote, with the parameters converted", () => {
    const store = localRunStore(storage);
    store.write({ ...run, config: { ...run.config, params: { stake: "3" } as unknown as BotConfig["params"] } });
    const read = store.read();
    expect(read?.config.params).toMatchObject({ stake: 3, multiplier: 300 });
    expect(read).toEqual({ ...run, config: { ...run.config, params: read?.config.params } });
  });

  it.each([
    { name: "not JSON", value: "{" },
    { name: "without a session id", value: { ...run, sessionId: "" } },
    { name: "with a configuration that cannot run", value: { ...run, config: { ...run.config, symbol: null } } },
    { name: "without a currency", value: { ...run, config: { ...run.config, currency: undefined } } },
    { name: "with a user id of text", value: { ...run, vendorUserId: "7" } },
    { name: "without a login", value: { ...run, loginId: undefined } },
    { name: "with an unknown phase", value: { ...run, phase: "paused" } },
    { name: "without a trade list", value: { ...run, trades: {} } },
  ])("reads a run $name as none", ({ value }) => {
    storage.setItem(BOT_RUN_KEY, typeof value === "string" ? value : JSON.stringify(value));
    expect(localRunStore(storage).read()).toBeNull();
  });

  it("leaves out trades it cannot follow and fills what a trade may lack", () => {
    const trades = [
      { id: 502, side: "Buy", stake: 1, live: false, symbolCode: "BOOM500" },
      { id: "503", side: "Up", stake: 1, live: true, symbolCode: "BOOM500" },
      { id: "504", side: "Buy", stake: "1", live: true, symbolCode: "BOOM500" },
      { side: "Buy", stake: 1, live: true, symbolCode: "BOOM500" },
      { id: "505", side: "Buy", stake: 1, symbolCode: "BOOM500", signalEventId: 9 },
    ];
    storage.setItem(BOT_RUN_KEY, JSON.stringify({ ...run, trades }));
    expect(localRunStore(storage).read()?.trades).toEqual([
      { id: "502", side: "Buy", stake: 1, pl: 0, live: false, symbolCode: "BOOM500", openTime: run.startedAt, entryPrice: null },
      {
        id: "505",
        side: "Buy",
        stake: 1,
        pl: 0,
        live: true,
        symbolCode: "BOOM500",
        openTime: run.startedAt,
        entryPrice: null,
        signalEventId: 9,
      },
    ]);
  });

  it("keeps a buy awaiting its answer only when it is whole", () => {
    const pendingBuy = { side: "Buy", stake: 1, symbolCode: "BOOM500", since: 5 };
    storage.setItem(BOT_RUN_KEY, JSON.stringify({ ...run, pendingBuy }));
    expect(localRunStore(storage).read()?.pendingBuy).toEqual(pendingBuy);
    storage.setItem(BOT_RUN_KEY, JSON.stringify({ ...run, pendingBuy: { ...pendingBuy, since: "5" } }));
    expect(localRunStore(storage).read()).not.toHaveProperty("pendingBuy");
  });

  it("keeps one record per run, newest first", () => {
    const store = localRunStore(storage);
    store.write({ ...run, sessionId: "run-a", startedAt: 1_000 });
    store.write({ ...run, sessionId: "run-b", startedAt: 2_000 });
    store.write({ ...run, sessionId: "run-a", startedAt: 1_000, phase: "stopping" });
    expect(store.readAll().map((r) => [r.sessionId, r.phase])).toEqual([
      ["run-b", "running"],
      ["run-a", "stopping"],
    ]);
    expect(store.read()?.sessionId).toBe("run-b");
    store.clear("run-b");
    expect(store.readAll().map((r) => r.sessionId)).toEqual(["run-a"]);
  });

  it("clears only the run it names", () => {
    const store = localRunStore(storage);
    store.write(run);
    store.clear("run-0");
    expect(store.read()?.sessionId).toBe("run-1");
    store.clear("run-1");
    expect(storage.getItem(BOT_RUN_KEY)).toBeNull();
  });
});
