import { describe, expect, it } from "vitest";
import { initialTradeForm, prefsOf, reduceTradeForm, type TradeFormState } from "./tradeForm";
import { MULTIPLIERS, PRICE, readyForm, run, sizedForm } from "./tradeFormFixture";

function sizing(state: TradeFormState) {
  const { stake, stakeText, multiplier, manualSizing, sizingProblem, lotsText } = state;
  return { stake, stakeText, multiplier, manualSizing, sizingProblem, lotsText };
}

describe("automatic sizing", () => {
  it("waits for a price and the multipliers with 'Loading market data…'", () => {
    const noPrice = run(
      initialTradeForm(),
      { type: "balance", balance: 1000 },
      { type: "multipliers", multipliers: MULTIPLIERS },
    );
    expect(noPrice.sizingProblem).toBe("Loading market data…");
    expect(noPrice.stake).toBeNull();
    const noMultipliers = run(initialTradeForm(), { type: "balance", balance: 1000 }, { type: "price", price: PRICE, at: 1 });
    expect(noMultipliers.sizingProblem).toBe("Loading market data…");
  });

  it("sizes the lots once the data is there", () => {
    expect(sizing(readyForm())).toEqual({
      stake: 5,
      stakeText: "5.00",
      multiplier: 100,
      manualSizing: false,
      sizingProblem: null,
      lotsText: "0.10",
    });
  });

  it.each([["0"], [""], ["-1"], ["abc"]])("shows no problem and computes nothing for lots %j", (lots) => {
    const state = run(readyForm(), { type: "lotsTyped", text: lots });
    expect(state.sizingProblem).toBeNull();
    expect(state.stake).toBe(5);
  });

  it("shows a sizing refusal as the problem, and clears it when a size fits again", () => {
    const tooBig = run(readyForm(50), { type: "lotsTyped", text: "1" });
    expect(tooBig.sizingProblem).toBe("Balance too low for 1 lots x 5 trades - need at least $55.56");
    expect(run(tooBig, { type: "presetChosen", lots: 0.1 }).sizingProblem).toBeNull();
  });

  it("re-sizes when the balance or the learned bounds change", () => {
    const lowBalance = run(readyForm(), { type: "lotsTyped", text: "1" }, { type: "balance", balance: 200 });
    expect([lowBalance.stake, lowBalance.multiplier]).toEqual([25, 200]);
    const capped = run(readyForm(), { type: "lotsTyped", text: "1" }, { type: "bounds", bounds: { max: 20 } });
    expect([capped.stake, capped.multiplier]).toEqual([16.66, 300]);
  });
});

describe("suggested session amounts", () => {
  it("replaces untyped amounts when the lots change: total stake 250 → target 100.00, loss limit 150.00", () => {
    const state = run(readyForm(), { type: "lotsTyped", text: "1.00" });
    expect(state.stake).toBe(50);
    expect([state.targetText, state.limitText]).toEqual(["100.00", "150.00"]);
  });

  it("also follows a change of count", () => {
    const state = run(readyForm(), { type: "lotsTyped", text: "1.00" }, { type: "countTyped", text: "2" });
    expect([state.targetText, state.limitText]).toEqual(["40.00", "60.00"]);
  });

  it("leaves a typed amount alone and still suggests the other", () => {
    const state = run(readyForm(), { type: "targetTyped", text: "7" }, { type: "lotsTyped", text: "1.00" });
    expect([state.targetText, state.limitText]).toEqual(["7", "150.00"]);
  });

  it("suggests nothing when both amounts were typed", () => {
    const state = run(
      readyForm(),
      { type: "targetTyped", text: "7" },
      { type: "limitTyped", text: "9" },
      { type: "lotsTyped", text: "1" },
    );
    expect([state.targetText, state.limitText]).toEqual(["7", "9"]);
  });

  it("suggests only on a change of lots or count, not when the price arrives", () => {
    expect([readyForm().targetText, readyForm().limitText]).toEqual(["", ""]);
  });

  it("suggests nothing while the lots cannot be sized", () => {
    const state = run(initialTradeForm(), { type: "lotsTyped", text: "1" });
    expect([state.targetText, state.limitText]).toEqual(["", ""]);
  });
});

describe("loss limit cap", () => {
  // Lots 1.00 is a stake of 50: 4 trades stake 200 in all, 5 trades 250.
  const fourTrades = () => run(readyForm(), { type: "lotsTyped", text: "1" }, { type: "countTyped", text: "4" });

  it("lowers a typed 300 to the total stake of 250.00 when the count changes", () => {
    const typed = run(fourTrades(), { type: "limitTyped", text: "300" });
    expect(typed.limitText).toBe("300");
    const state = run(typed, { type: "countTyped", text: "5" });
    expect(state.limitText).toBe("250.00");
    expect(state.limitCappedAt).toBe(250);
  });

  it("does not cap a limit typed above the total stake until the stake or count changes", () => {
    const state = run(readyForm(), { type: "lotsTyped", text: "1" }, { type: "limitTyped", text: "300" });
    expect(state.limitText).toBe("300");
    expect(state.limitCappedAt).toBeNull();
  });

  it("keeps the hint until a later check finds no excess", () => {
    const capped = run(fourTrades(), { type: "limitTyped", text: "300" }, { type: "countTyped", text: "5" });
    const typedAgain = run(capped, { type: "limitTyped", text: "100" });
    expect(typedAgain.limitCappedAt).toBe(250);
    expect(run(typedAgain, { type: "countTyped", text: "6" }).limitCappedAt).toBeNull();
  });

  it("keeps the loss limit while the count is cleared to be retyped", () => {
    const state = run(fourTrades(), { type: "limitTyped", text: "150" }, { type: "countTyped", text: "" });
    expect(state.limitText).toBe("150");
    expect(state.limitCappedAt).toBeNull();
  });

  it("caps when a typed stake lowers the total stake", () => {
    const state = run(readyForm(), { type: "limitTyped", text: "40" }, { type: "stakeTyped", text: "6" });
    expect(state.limitText).toBe("30.00");
  });
});

describe("advanced sizing", () => {
  it("takes a typed stake as is and works the lots out from it", () => {
    const state = run(readyForm(), { type: "stakeTyped", text: "20" });
    expect(sizing(state)).toMatchObject({ stake: 20, stakeText: "20", multiplier: 100, manualSizing: true, lotsText: "0.40" });
  });

  it("keeps a stake typed while the data is missing as text only", () => {
    const state = run(initialTradeForm(), { type: "stakeTyped", text: "20" });
    expect(sizing(state)).toMatchObject({ stake: null, stakeText: "20", manualSizing: false });
  });

  it("keeps the stake when a multiplier is chosen and changes the lots", () => {
    const state = run(readyForm(), { type: "multiplierChosen", multiplier: 200 });
    expect(sizing(state)).toMatchObject({ stake: 5, multiplier: 200, manualSizing: true, lotsText: "0.20" });
  });

  it("stays manual through price changes until the lots are edited again", () => {
    const manual = run(readyForm(), { type: "multiplierChosen", multiplier: 200 }, { type: "price", price: 6000, at: 2 });
    expect([manual.stake, manual.multiplier]).toEqual([5, 200]);
    const automatic = run(manual, { type: "lotsTyped", text: "0.10" });
    expect(sizing(automatic)).toMatchObject({ stake: 6, multiplier: 100, manualSizing: false });
  });

  it("sizes again when a preset equal to the shown lots is chosen", () => {
    // x200 on a stake of 5.00 reads 0.20 lots; the preset 0.20 leaves the text as it is but sizes it.
    const manual = run(readyForm(), { type: "multiplierChosen", multiplier: 200 });
    expect(manual.lotsText).toBe("0.20");
    const again = run(manual, { type: "presetChosen", lots: 0.2 });
    expect(sizing(again)).toMatchObject({ stake: 10, multiplier: 100, manualSizing: false, lotsText: "0.20" });
  });

  it("converts the per-trade amounts between money and points", () => {
    // Stake 10.00 at x100 and 5000: $0.20 a point.
    const money = run(sizedForm("20"), { type: "tpTyped", text: "2" }, { type: "slTyped", text: "1.5" });
    const points = run(money, { type: "unitsToggled" });
    expect([points.pointsUnits, points.tpText, points.slText]).toEqual([true, "10.0", "7.5"]);
    const back = run(points, { type: "unitsToggled" });
    expect([back.pointsUnits, back.tpText, back.slText]).toEqual([false, "2.00", "1.50"]);
  });

  it("empties the per-trade amounts it cannot convert without dollars per point, and keeps blank ones", () => {
    const state = run(initialTradeForm(), { type: "tpTyped", text: "2" }, { type: "unitsToggled" });
    expect([state.tpText, state.slText]).toEqual(["", ""]);
  });

  it("empties the target and marks it typed when 'no target' is ticked", () => {
    const state = run(readyForm(), { type: "targetTyped", text: "10" }, { type: "noTargetToggled", checked: true });
    expect([state.noTarget, state.targetText, state.targetTyped]).toEqual([true, "", true]);
    expect(run(state, { type: "lotsTyped", text: "1" }).targetText).toBe("");
  });

  it("takes a sizing worked out after a stake bound was learned", () => {
    const state = run(readyForm(), { type: "multiplierChosen", multiplier: 200 });
    const applied = reduceTradeForm(state, {
      type: "sizingApplied",
      sizing: {
        ok: true,
        stake: 2.5,
        multiplier: 200,
        lowestMultiplier: 100,
        steppedUp: true,
        dollarsPerPoint: 0.1,
        survivalPoints: 25,
        totalExposure: 12.5,
      },
    });
    expect(sizing(applied)).toMatchObject({ stake: 2.5, stakeText: "2.50", multiplier: 200 });
  });
});

describe("market change", () => {
  it("restores the market's stored form and forgets the old market's data and overrides", () => {
    const used = run(
      sizedForm("20"),
      { type: "multiplierChosen", multiplier: 200 },
      { type: "tpTyped", text: "2" },
      { type: "slTyped", text: "1" },
      { type: "noTargetToggled", checked: true },
      { type: "acknowledgedToggled", checked: true },
    );
    const prefs = { lots: "0.25", count: "3", sessionTarget: "12", sessionLossLimit: "18", targetDirty: true, limitDirty: false };
    const state = reduceTradeForm(used, { type: "marketChanged", prefs, bounds: { min: 1 } });
    expect(prefsOf(state)).toEqual(prefs);
    expect(state).toMatchObject({
      price: null,
      priceAt: null,
      multipliers: null,
      multiplier: null,
      stake: null,
      manualSizing: false,
      sizingProblem: "Loading market data…",
      tpText: "",
      slText: "",
      noTarget: false,
      acknowledged: false,
      balance: 1000,
      bounds: { min: 1 },
    });
  });

  it("starts a market without stored values from 0.10 lots x 5 trades and empty amounts", () => {
    const state = reduceTradeForm(sizedForm("20"), { type: "marketChanged", prefs: null, bounds: {} });
    expect(prefsOf(state)).toEqual({
      lots: "0.10",
      count: "5",
      sessionTarget: "",
      sessionLossLimit: "",
      targetDirty: false,
      limitDirty: false,
    });
  });

  it("does not cap the new market's limit with the old market's stake", () => {
    const oldMarket = run(readyForm(), { type: "lotsTyped", text: "0.02" });
    const prefs = { lots: "0.02", count: "10", sessionTarget: "", sessionLossLimit: "15", targetDirty: false, limitDirty: true };
    const state = reduceTradeForm(oldMarket, { type: "marketChanged", prefs, bounds: {} });
    // The old stake (1.00) x 10 trades would have capped 15 to 10.00.
    expect(state.limitText).toBe("15");
    expect(state.limitCappedAt).toBeNull();
  });
});
