import { beforeEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "../vendor/apiMemoryStorage";
import { TRADE_PREFS_KEY, loadTradePrefs, saveTradePrefs, type TradePrefs } from "./tradePrefs";

const boom: TradePrefs = {
  lots: "0.5",
  count: "3",
  sessionTarget: "2.50",
  sessionLossLimit: "",
  targetDirty: true,
  limitDirty: false,
};

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
});

describe("trade preferences", () => {
  it("keeps each market's form and replaces only the market saved", () => {
    saveTradePrefs("BOOM500", boom, storage);
    saveTradePrefs("CRASH1000", { ...boom, lots: "2" }, storage);
    saveTradePrefs("BOOM500", { ...boom, count: "5" }, storage);
    expect(loadTradePrefs("BOOM500", storage)).toEqual({ ...boom, count: "5" });
    expect(loadTradePrefs("CRASH1000", storage)?.lots).toBe("2");
    expect(loadTradePrefs("BOOM300N", storage)).toBeNull();
  });

  it("finds nothing under a name every object has", () => {
    saveTradePrefs("BOOM500", boom, storage);
    expect(loadTradePrefs("toString", storage)).toBeNull();
  });

  it.each([
    { name: "unreadable", text: "{" },
    { name: "a list", text: JSON.stringify([boom]) },
    { name: "a text", text: '"BOOM500"' },
  ])("reads a stored value that is $name as none, and the next save replaces it", ({ text }) => {
    storage.setItem(TRADE_PREFS_KEY, text);
    expect(loadTradePrefs("BOOM500", storage)).toBeNull();
    saveTradePrefs("CRASH500", boom, storage);
    expect(JSON.parse(storage.getItem(TRADE_PREFS_KEY) ?? "")).toEqual({ CRASH500: boom });
  });

  it("drops an entry that is not an object and reads members of the wrong type as unset", () => {
    storage.setItem(TRADE_PREFS_KEY, JSON.stringify({ BOOM500: "0.5", CRASH500: { lots: 2, count: "4", targetDirty: "yes" } }));
    expect(loadTradePrefs("BOOM500", storage)).toBeNull();
    expect(loadTradePrefs("CRASH500", storage)).toEqual({
      lots: "",
      count: "4",
      sessionTarget: "",
      sessionLossLimit: "",
      targetDirty: false,
      limitDirty: false,
    });
  });
});
