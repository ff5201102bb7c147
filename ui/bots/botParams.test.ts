import { describe, expect, it } from "vitest";
import { STRATEGY_TYPES } from "./botTypes";
import { LONGEST_WAIT_SECONDS, PARAM_TABLE, SETUP_HUNTER_SYMBOLS, defaultParams, paramFields, readParams } from "./botParams";

describe("parameter table", () => {
  it.each([
    {
      key: "rebound_planner",
      names: [
        "direction",
        "baseStake",
        "multiplier",
        "takeProfit",
        "stopLoss",
        "maxLevels",
        "stakeMultiplier",
        "cooldownAfterLosses",
        "cooldownSeconds",
      ],
      defaults: ["auto", 1, 300, 0.5, 2, 4, 2.2, 3, 300],
    },
    {
      key: "drift_follower",
      names: ["direction", "stake", "multiplier", "takeProfit", "maxHoldSeconds", "spikeThresholdPct", "pauseAfterSpikeSeconds"],
      defaults: ["auto", 2, 300, 0.3, 180, 0.5, 60],
    },
    { key: "loss_shield", names: ["dailyLossLimit", "maxSessions"], defaults: [20, 6] },
    {
      key: "setup_hunter_auto",
      names: [
        "symbols",
        "lots",
        "rsiOversold",
        "rsiOverbought",
        "stopBufferPoints",
        "targetRangeMultiple",
        "partialTargetFraction",
        "rangeLookback",
        "granularitySeconds",
      ],
      defaults: [["BOOM500", "BOOM1000", "CRASH500", "CRASH1000"], 0.5, 30, 70, 10, 1.5, 0.5, 14, 60],
    },
  ])("$key: defaults in table order", ({ key, names, defaults }) => {
    const params = defaultParams(key);
    expect(Object.keys(params)).toEqual(names);
    expect(Object.values(params)).toEqual(defaults);
  });

  it("gives every parameter a label and help, and every number a minimum", () => {
    for (const key of STRATEGY_TYPES) {
      for (const p of PARAM_TABLE[key]) {
        expect(p.label, `${key}.${p.name}`).not.toBe("");
        expect(p.help, `${key}.${p.name}`).not.toBe("");
        if (p.type === "float" || p.type === "int") expect(p.min, `${key}.${p.name}`).toBeDefined();
      }
    }
  });

  it("bounds every timing parameter so that its milliseconds fit a timer", () => {
    for (const key of STRATEGY_TYPES) {
      for (const p of PARAM_TABLE[key].filter((f) => f.name.endsWith("Seconds"))) {
        expect(p.max, `${key}.${p.name}`).toBe(LONGEST_WAIT_SECONDS);
        expect((p.max ?? Infinity) * 1000, `${key}.${p.name}`).toBeLessThan(2 ** 31);
      }
    }
  });

  it("knows no parameters of a key the engine cannot run", () => {
    expect(paramFields("bot-boom-sentinel")).toEqual([]);
    expect(defaultParams("trend")).toEqual({});
  });

  it("hands out defaults that a caller cannot change for the next one", () => {
    const first = defaultParams("setup_hunter_auto");
    (first.symbols as string[]).pop();
    expect(defaultParams("setup_hunter_auto").symbols).toEqual(SETUP_HUNTER_SYMBOLS);
  });
});

describe("readParams", () => {
  it.each([
    // Numbers
    { key: "rebound_planner", raw: { baseStake: "2.5" }, name: "baseStake", value: 2.5 },
    { key: "rebound_planner", raw: { baseStake: " 3 " }, name: "baseStake", value: 3 },
    { key: "rebound_planner", raw: { baseStake: 0.01 }, name: "baseStake", value: 0.01 },
    { key: "rebound_planner", raw: { baseStake: 0.005 }, name: "baseStake", error: "Must be at least 0.01", value: 1 },
    { key: "rebound_planner", raw: { baseStake: "abc" }, name: "baseStake", error: "Must be a number", value: 1 },
    { key: "rebound_planner", raw: { baseStake: true }, name: "baseStake", error: "Must be a number", value: 1 },
    {
      key: "rebound_planner",
      raw: { stakeMultiplier: "1" },
      name: "stakeMultiplier",
      error: "Must be at least 1.01",
      value: 2.2,
    },
    { key: "rebound_planner", raw: { cooldownSeconds: "0" }, name: "cooldownSeconds", value: 0 },
    { key: "rebound_planner", raw: { cooldownSeconds: -1 }, name: "cooldownSeconds", error: "Must be at least 0", value: 300 },
    // Whole numbers
    { key: "rebound_planner", raw: { multiplier: "200" }, name: "multiplier", value: 200 },
    { key: "rebound_planner", raw: { multiplier: "200.0" }, name: "multiplier", value: 200 },
    { key: "rebound_planner", raw: { multiplier: 2.5 }, name: "multiplier", error: "Must be a whole number", value: 300 },
    { key: "rebound_planner", raw: { maxLevels: 0 }, name: "maxLevels", error: "Must be at least 1", value: 4 },
    { key: "setup_hunter_auto", raw: { granularitySeconds: "120" }, name: "granularitySeconds", value: 120 },
    // Waits end within a day: a timer given 2^31 ms or more would fire at once
    { key: "rebound_planner", raw: { cooldownSeconds: 86400 }, name: "cooldownSeconds", value: 86400 },
    {
      key: "rebound_planner",
      raw: { cooldownSeconds: 86401 },
      name: "cooldownSeconds",
      error: "Must be at most 86400",
      value: 300,
    },
    {
      key: "rebound_planner",
      raw: { cooldownSeconds: "2147484" },
      name: "cooldownSeconds",
      error: "Must be at most 86400",
      value: 300,
    },
    { key: "drift_follower", raw: { maxHoldSeconds: 1e9 }, name: "maxHoldSeconds", error: "Must be at most 86400", value: 180 },
    {
      key: "drift_follower",
      raw: { pauseAfterSpikeSeconds: 90000 },
      name: "pauseAfterSpikeSeconds",
      error: "Must be at most 86400",
      value: 60,
    },
    {
      key: "setup_hunter_auto",
      raw: { granularitySeconds: 86401 },
      name: "granularitySeconds",
      error: "Must be at most 86400",
      value: 60,
    },
    // Missing values take the default
    { key: "drift_follower", raw: { stake: "" }, name: "stake", value: 2 },
    { key: "drift_follower", raw: { stake: null }, name: "stake", value: 2 },
    { key: "drift_follower", raw: null, name: "stake", value: 2 },
    // Enums
    { key: "drift_follower", raw: { direction: "down" }, name: "direction", value: "down" },
    {
      key: "drift_follower",
      raw: { direction: "sideways" },
      name: "direction",
      error: "Must be one of auto, up, down",
      value: "auto",
    },
    { key: "drift_follower", raw: { direction: 1 }, name: "direction", error: "Must be one of auto, up, down", value: "auto" },
    // Symbol lists
    { key: "setup_hunter_auto", raw: { symbols: ["CRASH500", "BOOM500"] }, name: "symbols", value: ["CRASH500", "BOOM500"] },
    { key: "setup_hunter_auto", raw: { symbols: "BOOM1000, CRASH1000" }, name: "symbols", value: ["BOOM1000", "CRASH1000"] },
    { key: "setup_hunter_auto", raw: { symbols: ["BOOM500", "BOOM500"] }, name: "symbols", value: ["BOOM500"] },
    {
      key: "setup_hunter_auto",
      raw: { symbols: ["BOOM500", "BOOM300N"] },
      name: "symbols",
      error: "Unknown market: BOOM300N",
      value: SETUP_HUNTER_SYMBOLS,
    },
    {
      key: "setup_hunter_auto",
      raw: { symbols: [] },
      name: "symbols",
      error: "Choose at least one market",
      value: SETUP_HUNTER_SYMBOLS,
    },
    {
      key: "setup_hunter_auto",
      raw: { symbols: 4 },
      name: "symbols",
      error: "Must be a list of markets",
      value: SETUP_HUNTER_SYMBOLS,
    },
  ])("$key $name from $raw", ({ key, raw, name, value, error }) => {
    const { params, errors } = readParams(key, raw);
    expect(params[name]).toEqual(value);
    expect(errors).toEqual(error === undefined ? {} : { [name]: error });
  });

  it("returns every parameter of the key, converted, in table order", () => {
    const { params, errors } = readParams("loss_shield", { maxSessions: "4", dailyLossLimit: "12.5" });
    expect(params).toEqual({ dailyLossLimit: 12.5, maxSessions: 4 });
    expect(Object.keys(params)).toEqual(["dailyLossLimit", "maxSessions"]);
    expect(errors).toEqual({});
  });

  it("reads a list in place of a parameter set as no parameters", () => {
    expect(readParams("loss_shield", [5, 6] as unknown as Record<string, unknown>)).toEqual({
      params: { dailyLossLimit: 20, maxSessions: 6 },
      errors: {},
    });
  });

  it("keeps other keys only as numbers", () => {
    const { params } = readParams("setup_hunter_auto", {
      stake: "1.2",
      multiplier: 400,
      note: "hello",
      flag: true,
      __proto__x: "1",
    });
    expect(params).toMatchObject({ stake: 1.2, multiplier: 400, __proto__x: 1 });
    expect(params).not.toHaveProperty("note");
    expect(params).not.toHaveProperty("flag");
  });

  it("keeps a stored key named like the prototype as an ordinary entry", () => {
    const { params } = readParams("loss_shield", JSON.parse('{"__proto__": "5"}') as Record<string, unknown>);
    expect(Object.getPrototypeOf(params)).toBe(Object.prototype);
    expect(Object.hasOwn(params, "__proto__")).toBe(true);
  });
});
