import { describe, expect, it } from "vitest";
import type { TradeRecord } from "../trading/types";
import { dealsOf } from "./deals";

function record(id: string, side: TradeRecord["side"], openTime: number, closeTime: number, pl: number): TradeRecord {
  return {
    id,
    symbol: "Boom 500",
    symbolCode: "BOOM500",
    side,
    stake: 10,
    entryPrice: 5000.1,
    exitPrice: 5002.25,
    pl,
    openTime,
    closeTime,
  };
}

describe("dealsOf", () => {
  it("makes an in and an out deal of every trade, newest first", () => {
    // The history lists newest first; the two trades overlap in time.
    const deals = dealsOf([record("b", "Sell", 200, 400, -0.75), record("a", "Buy", 100, 300, 1.5)]);
    expect(deals.map((d) => [d.key, d.side, d.direction, d.price, d.time, d.pl])).toEqual([
      ["b:out", "buy", "out", 5002.25, 400, -0.75],
      ["a:out", "sell", "out", 5002.25, 300, 1.5],
      ["b:in", "sell", "in", 5000.1, 200, null],
      ["a:in", "buy", "in", 5000.1, 100, null],
    ]);
  });

  it("puts the out deal first when a trade's opening time is unknown (the closing time stands in)", () => {
    expect(dealsOf([record("r", "Buy", 500, 500, 2)]).map((d) => d.direction)).toEqual(["out", "in"]);
  });

  it("keeps unknown prices unknown", () => {
    const deals = dealsOf([{ ...record("x", "Buy", 1, 2, 0), entryPrice: null, exitPrice: null }]);
    expect(deals.map((d) => d.price)).toEqual([null, null]);
  });
});
