import { describe, expect, it } from "vitest";
import { defaultParams, paramSpecs, readParams } from "./botParamsShim";

describe("the parameter table", () => {
  it.each([
    [
      "rebound_planner",
      [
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
    ],
    [
      "drift_follower",
      ["direction", "stake", "multiplier", "takeProfit", "maxHoldSeconds", "spikeThresholdPct", "pauseAfterSpikeSeconds"],
    ],
    ["loss_shield", ["dailyLossLimit", "maxSessions"]],
    [
      "setup_hunter_auto",
      [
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
    ],
    ["martingale", []],
  ])("%s lists its parameters in table order", (key, names) => {
    expect(paramSpecs(key).map((s) => s.name)).toEqual(names);
    expect(Object.keys(defaultParams(key))).toEqual(names);
  });

  it("reads its own defaults back without an error", () => {
    for (const key of ["rebound_planner", "drift_follower", "loss_shield", "setup_hunter_auto"]) {
      expect(readParams(key, defaultParams(key))).toEqual({ params: defaultParams(key), errors: {} });
    }
  });
});

describe("reading raw values", () => {
  // One parameter at a time on top of valid values; `value` is what comes out, `error` what is said.
  it.each([
    ["rebound_planner", "baseStake", "2.5", { value: 2.5 }],
    ["rebound_planner", "baseStake", 2.5, { value: 2.5 }],
    ["rebound_planner", "baseStake", " 3 ", { value: 3 }],
    ["rebound_planner", "baseStake", ".5", { value: 0.5 }],
    ["rebound_planner", "baseStake", "0.01", { value: 0.01 }],
    ["rebound_planner", "baseStake", "0.009", { error: "At least 0.01" }],
    ["rebound_planner", "baseStake", "-1", { error: "At least 0.01" }],
    ["rebound_planner", "baseStake", "", { error: "Enter a number" }],
    ["rebound_planner", "baseStake", "abc", { error: "Enter a number" }],
    ["rebound_planner", "baseStake", "1e3", { error: "Enter a number" }],
    ["rebound_planner", "baseStake", "1,5", { error: "Enter a number" }],
    ["rebound_planner", "baseStake", Number.NaN, { error: "Enter a number" }],
    ["rebound_planner", "multiplier", "300", { value: 300 }],
    ["rebound_planner", "multiplier", "300.5", { error: "Enter a whole number" }],
    ["rebound_planner", "multiplier", "0", { error: "At least 1" }],
    ["rebound_planner", "stakeMultiplier", "1", { error: "At least 1.01" }],
    ["rebound_planner", "stakeMultiplier", "1.01", { value: 1.01 }],
    ["rebound_planner", "cooldownSeconds", "0", { value: 0 }],
    ["rebound_planner", "direction", "down", { value: "down" }],
    ["rebound_planner", "direction", "sideways", { error: "Choose one of auto, up, down" }],
    ["rebound_planner", "direction", 1, { error: "Choose one of auto, up, down" }],
    ["drift_follower", "pauseAfterSpikeSeconds", "0", { value: 0 }],
    ["drift_follower", "maxHoldSeconds", "0", { error: "At least 1" }],
    ["loss_shield", "maxSessions", "2.5", { error: "Enter a whole number" }],
    ["setup_hunter_auto", "rsiOversold", "0", { value: 0 }],
    ["setup_hunter_auto", "symbols", ["CRASH1000", "BOOM500"], { value: ["BOOM500", "CRASH1000"] }],
    ["setup_hunter_auto", "symbols", ["BOOM500", "BOOM500"], { value: ["BOOM500"] }],
    ["setup_hunter_auto", "symbols", [], { error: "Choose at least one market" }],
    ["setup_hunter_auto", "symbols", ["BOOM300N"], { error: "Choose among BOOM500, BOOM1000, CRASH500, CRASH1000" }],
    ["setup_hunter_auto", "symbols", "BOOM500", { error: "Choose among BOOM500, BOOM1000, CRASH500, CRASH1000" }],
  ] as const)("%s %s = %j", (key, name, raw, expected) => {
    const { params, errors } = readParams(key, { ...defaultParams(key), [name]: raw });
    if ("value" in expected) {
      expect(errors).toEqual({});
      expect(params[name]).toEqual(expected.value);
    } else {
      expect(errors).toEqual({ [name]: expected.error });
      expect(params).not.toHaveProperty(name);
    }
  });

  it("gives a missing value its default, keeps numbers as numbers and drops keys outside the table", () => {
    const { params, errors } = readParams("drift_follower", { stake: "5", multiplier: 200, extra: "x" });
    expect(errors).toEqual({});
    expect(params).toEqual({ ...defaultParams("drift_follower"), stake: 5, multiplier: 200 });
    expect(typeof params.stake).toBe("number");
  });

  it("reads nothing for an unknown strategy", () => {
    expect(readParams("martingale", { stake: "abc" })).toEqual({ params: {}, errors: {} });
  });
});
