import { MARKETS, type Market } from "../broker/constants";
import { emptyPrice, priceRow, withPrice, type PriceState } from "./favoritePrice";

const boom500 = MARKETS[1] as Market;
const boom1000 = MARKETS[2] as Market;

function state(symbol: string, latest: number | null, base: number | null): PriceState {
  return { symbol, latest, base };
}

describe("favourite-market price row", () => {
  it.each<[string, Market, PriceState, { price: string; change: string | null; tone: string }]>([
    ["no price yet", boom500, emptyPrice("BOOM500"), { price: "—", change: null, tone: "good" }],
    [
      "first price",
      boom500,
      state("BOOM500", 7123.4567, 7123.4567),
      { price: "7,123.457", change: "+0.00 (+0.00%)", tone: "good" },
    ],
    ["a rise", boom500, state("BOOM500", 1010, 1000), { price: "1,010.000", change: "+10.00 (+1.00%)", tone: "good" }],
    ["a fall", boom1000, state("BOOM1000", 990.5, 1000), { price: "990.50", change: "-9.50 (-0.95%)", tone: "bad" }],
    [
      "a fall that rounds to nothing",
      boom1000,
      state("BOOM1000", 999.999, 1000),
      { price: "1,000.00", change: "+0.00 (+0.00%)", tone: "good" },
    ],
    ["another market's state", boom1000, state("BOOM500", 5000, 5000), { price: "—", change: null, tone: "good" }],
  ])("%s", (_name, market, priceState, row) => {
    expect(priceRow(market, priceState)).toEqual(row);
  });

  it("takes the first price as the base and later ones as the latest", () => {
    let s = emptyPrice("BOOM500");
    s = withPrice(s, "BOOM500", 100);
    s = withPrice(s, "BOOM500", 101);
    expect(s).toEqual(state("BOOM500", 101, 100));
  });

  it("drops a price reported for another market", () => {
    const s = emptyPrice("CRASH500");
    expect(withPrice(s, "BOOM500", 7000)).toBe(s);
  });
});
