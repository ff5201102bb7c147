import { describe, expect, it } from "vitest";
import { marketResult, sessionProgress, tradeLevels, type LevelTrade } from "./chartLevels";

function trade(fields: Partial<LevelTrade>): LevelTrade {
  return { symbolCode: "BOOM500", live: true, entryPrice: 5000, tpPrice: 5010.5, slPrice: 4990, ...fields };
}

describe("chart levels of the selected market's live trades", () => {
  it("draws entry, take profit and stop loss with their colours, labels and ids", () => {
    expect(tradeLevels([trade({})], "BOOM500")).toEqual([
      { id: "lvl-Entry:5000", price: 5000, color: "#7c93c9", label: "Entry" },
      { id: "lvl-Take Profit:5010.5", price: 5010.5, color: "#2ecc71", label: "Take Profit" },
      { id: "lvl-Stop Loss:4990", price: 4990, color: "#e74c3c", label: "Stop Loss" },
    ]);
  });

  it("draws a batch's shared prices once, and each different price on its own", () => {
    const batch = [trade({}), trade({}), trade({ entryPrice: 5001, tpPrice: 5010.5, slPrice: null })];
    expect(tradeLevels(batch, "BOOM500").map((level) => level.id)).toEqual([
      "lvl-Entry:5000",
      "lvl-Take Profit:5010.5",
      "lvl-Stop Loss:4990",
      "lvl-Entry:5001",
    ]);
  });

  it("leaves out closed trades, other markets and prices not known (restored trades)", () => {
    const trades = [
      trade({ live: false }),
      trade({ symbolCode: "CRASH500" }),
      trade({ entryPrice: null, tpPrice: undefined, slPrice: Number.NaN }),
    ];
    expect(tradeLevels(trades, "BOOM500")).toEqual([]);
  });
});

describe("session progress bar", () => {
  it.each([
    // pl, target, limit, loss part %, marker %, tone
    [0, 100, 150, 60, 60, "profit"],
    [50, 100, 150, 60, 80, "profit"],
    [-75, 100, 150, 60, 30, "loss"],
    [-150, 100, 150, 60, 2, "loss"],
    [100, 100, 150, 60, 98, "profit"],
    [0, 0, 20, 100, 98, "profit"],
    [-10, 0, 20, 100, 50, "loss"],
  ] as const)(
    "at %s between +%s and -%s the loss part is %s %% and the marker at %s %%",
    (pl, target, limit, loss, marker, tone) => {
      const bar = sessionProgress(pl, target, limit);
      expect(bar?.lossPercent).toBeCloseTo(loss, 9);
      expect(bar?.markerPercent).toBeCloseTo(marker, 9);
      expect(bar?.tone).toBe(tone);
    },
  );

  it("labels the ends with the limit and the target, and the middle with the result", () => {
    expect(sessionProgress(-3.2, 100, 150)).toMatchObject({
      leftLabel: "-$150.00",
      middleLabel: "-$3.20",
      rightLabel: "+$100.00",
    });
    expect(sessionProgress(4, 0, 20)).toMatchObject({ leftLabel: "-$20.00", middleLabel: "$4.00", rightLabel: "no target" });
  });

  it("shows nothing for a session with neither target nor limit", () => {
    expect(sessionProgress(5, 0, 0)).toBeNull();
  });

  it("sums the market's trades, open and closed", () => {
    const trades = [
      { symbolCode: "BOOM500", pl: -1.5 },
      { symbolCode: "CRASH500", pl: 40 },
      { symbolCode: "BOOM500", pl: 4 },
    ];
    expect(marketResult(trades, "BOOM500")).toBe(2.5);
  });
});
