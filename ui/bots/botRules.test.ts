import { describe, expect, it } from "vitest";
import { brokerError } from "../trading/manualSessionsFixture";
import { failureReason, numParam, sideFor, symbolsParam, type DirectionParam } from "./botRules";
import { market } from "./botFixture";
import type { BotParams } from "./botTypes";
import { ladderStake } from "./reboundPlanner";
import { entryMoney } from "./setupHunterHooks";

describe("numParam", () => {
  it.each<[string, unknown, number]>([
    ["a number", 2.5, 2.5],
    ["a number written as text", "2.5", 2.5],
    ["text with blanks around a number", " 300 ", 300],
    ["zero", 0, 0],
    ["empty text", "", 9],
    ["text that is no number", "abc", 9],
    ["not a number", Number.NaN, 9],
    ["an infinite number", Number.POSITIVE_INFINITY, 9],
    ["a list", ["1"], 9],
    ["a missing key", undefined, 9],
  ])("reads %s", (_, value, expected) => {
    const params: BotParams = value === undefined ? {} : { key: value as number };
    expect(numParam(params, "key", 9)).toBe(expected);
  });
});

describe("symbolsParam", () => {
  it.each<[string, unknown, string[]]>([
    ["a list", ["BOOM500", "CRASH500"], ["BOOM500", "CRASH500"]],
    ["text separated by commas", "BOOM500, CRASH1000", ["BOOM500", "CRASH1000"]],
    ["a missing key as the default", undefined, ["BOOM1000"]],
  ])("reads %s", (_, value, expected) => {
    const params: BotParams = value === undefined ? {} : { symbols: value as string[] };
    expect(symbolsParam(params, ["BOOM1000"])).toEqual(expected);
  });
});

describe("sideFor", () => {
  it.each<[DirectionParam, string, boolean, string]>([
    ["auto", "BOOM500", false, "Buy"],
    ["auto", "CRASH500", false, "Sell"],
    ["auto", "BOOM500", true, "Sell"],
    ["auto", "CRASH500", true, "Buy"],
    ["up", "CRASH500", true, "Buy"],
    ["down", "BOOM500", false, "Sell"],
  ])("%s on %s (against the spikes: %s) is %s", (direction, code, against, side) => {
    expect(sideFor(direction, market(code), against)).toBe(side);
  });
});

describe("failureReason", () => {
  it.each<[string, unknown, string]>([
    ["the message", brokerError("RateLimit", "Too many"), "Too many"],
    ["the code without a message", { code: "RateLimit" }, "RateLimit"],
    ["the word error otherwise", null, "error"],
  ])("is %s", (_, error, reason) => {
    expect(failureReason(error)).toBe(reason);
  });
});

describe("ladderStake", () => {
  it.each([
    [0, 1],
    [1, 2.2],
    [2, 4.84],
    [3, 10.65],
    [9, 23.43],
  ])("level %i stakes %f", (level, stake) => {
    expect(ladderStake(1, 2.2, level, 4)).toBe(stake);
  });
});

describe("entryMoney", () => {
  it.each<[string, number, { tp: number; sl: number }]>([
    ["caps the stop at the session loss limit", 5, { tp: 5, sl: 5 }],
    ["keeps a stop below the limit", 10, { tp: 5, sl: 8 }],
    ["keeps the stop without a limit", 0, { tp: 5, sl: 8 }],
  ])("%s", (_, limit, money) => {
    expect(entryMoney({ entryPrice: 5000, stopLevel: 4984, tpLevel: 5010 }, 25, 100, limit)).toEqual(money);
  });

  it("is 0 without dollars per point", () => {
    expect(entryMoney({ entryPrice: 5000, stopLevel: 4984, tpLevel: 5010 }, 0, 100, 5)).toEqual({ tp: 0, sl: 0 });
  });
});
