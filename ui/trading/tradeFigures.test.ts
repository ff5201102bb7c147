import { describe, expect, it } from "vitest";
import { BrokerError } from "../broker/brokerError";
import {
  buildOrder,
  canPlace,
  deriveTradeForm,
  learnStakeBound,
  lossShieldBlock,
  needsConfirmation,
  placingBlock,
  presetButtons,
  previewFailureMessage,
  resizeWithBounds,
  type PlacingContext,
  type TradeFormFlags,
} from "./tradeFigures";
import type { TradeFormState } from "./tradeForm";
import { BOOM_500, readyForm, run, sizedForm } from "./tradeFormFixture";

const LIVE: TradeFormFlags = { advanced: false, simulated: false };
const ADVANCED: TradeFormFlags = { advanced: true, simulated: false };
const SIMULATED: TradeFormFlags = { advanced: false, simulated: true };

const CLEAR: PlacingContext = {
  market: BOOM_500,
  offline: false,
  placing: false,
  validating: false,
  liveTradeOnMarket: false,
  untradable: false,
  lossShield: null,
};

describe("derived figures", () => {
  it("a loss limit of 20 over 5 trades of stake 10: stop loss 4.00, max loss 4.00, total at risk 20.00", () => {
    const figures = deriveTradeForm(sizedForm("20"), LIVE);
    expect(figures).toMatchObject({
      stake: 10,
      derivedStopLoss: 4,
      effectiveStopLoss: 4,
      maxLossPerTrade: 4,
      maxLossExplanation: "stops at $4.00 of $10.00 stake",
      totalAtRisk: 20,
      profitPerPointTotal: 1,
      dollarsPerPoint: 0.2,
      room: 20,
      roomTooltip: "based on your stop loss",
    });
  });

  // Rounding to the nearest cent would give 6.67 (20.01 over three trades) and 0.01 (0.05 over five
  // for a limit of 0.03): more than the limit the user set.
  it.each([
    ["10", "3", 3.33],
    ["20", "3", 6.66],
    ["0.02", "5", 0],
    ["0.03", "5", 0],
    ["0.05", "5", 0.01],
    ["1", "0", 1],
  ])("derives the stop loss for a limit of %s over %s trades down to the cent: %s", (limit, count, stopLoss) => {
    const figures = deriveTradeForm(sizedForm(limit, count), LIVE);
    expect(figures.derivedStopLoss).toBe(stopLoss);
    expect(stopLoss * Number(count)).toBeLessThanOrEqual(Number(limit));
  });

  it("warns that a limit too small to split is too tight, at 0.02 and 0.03 over 5 trades, and not at 0.05", () => {
    const state = (limit: string) => run(readyForm(), { type: "limitTyped", text: limit });
    for (const limit of ["0.02", "0.03"]) {
      const figures = deriveTradeForm(state(limit), LIVE);
      expect(figures.warnings).toEqual([
        "Loss limit too tight for 0.10 lots x 5 trades - minimum effective limit is $0.05. Raise the limit or reduce size.",
      ]);
      expect(figures.effectiveStopLoss).toBeNull();
    }
    const enough = deriveTradeForm(state("0.05"), LIVE);
    expect(enough.warnings).toEqual([]);
    expect(enough.effectiveStopLoss).toBe(0.01);
  });

  it("runs a trade to its stake when the split limit reaches the stake", () => {
    const figures = deriveTradeForm(sizedForm("60"), LIVE);
    expect(figures).toMatchObject({
      derivedStopLoss: 12,
      effectiveStopLoss: null,
      maxLossPerTrade: 10,
      maxLossExplanation: "full stake (no valid stop loss set)",
      totalAtRisk: 50,
      room: 50,
      roomTooltip: "based on stake",
    });
    expect(figures.warnings).toEqual([]);
  });

  it("counts the whole stakes at risk when there is no loss limit", () => {
    expect(deriveTradeForm(sizedForm(""), LIVE).totalAtRisk).toBe(50);
  });

  it("marks the room when it is shorter than the market's gap between spikes", () => {
    const state = sizedForm("20");
    expect(deriveTradeForm(state, LIVE, { points: 180, estimate: true }).roomWarning).toBe(true);
    expect(deriveTradeForm(state, LIVE, { points: 15, estimate: false }).roomWarning).toBe(false);
    expect(deriveTradeForm(state, LIVE, null).roomWarning).toBe(false);
  });

  it("estimates the entry fee for simulated users only", () => {
    expect(deriveTradeForm(sizedForm("20"), SIMULATED).entryCost).toBe(0.07);
    expect(deriveTradeForm(sizedForm("20"), LIVE).entryCost).toBeNull();
  });
});

describe("per-trade overrides", () => {
  const withOverrides = (tp: string, sl: string, points = false) => {
    const state = run(sizedForm("20"), { type: "tpTyped", text: tp }, { type: "slTyped", text: sl });
    return points ? { ...state, pointsUnits: true } : state;
  };

  it("count only in advanced mode", () => {
    const live = deriveTradeForm(withOverrides("3", "2"), LIVE);
    expect([live.tpEach, live.slOverride, live.effectiveStopLoss]).toEqual([null, null, 4]);
    const advanced = deriveTradeForm(withOverrides("3", "2"), ADVANCED);
    expect([advanced.tpEach, advanced.slOverride, advanced.effectiveStopLoss]).toEqual([3, 2, 2]);
  });

  it("read points as points times dollars per point", () => {
    const figures = deriveTradeForm(withOverrides("15", "10", true), ADVANCED);
    expect(figures.tpEach).toBeCloseTo(3, 9);
    expect(figures.slOverride).toBeCloseTo(2, 9);
  });

  it.each([["0"], ["-2"], ["x"], [" "]])("ignore %j", (text) => {
    const figures = deriveTradeForm(withOverrides(text, text), ADVANCED);
    expect([figures.tpEach, figures.slOverride, figures.effectiveStopLoss]).toEqual([null, null, 4]);
  });

  it("refuse a stop loss at or above the stake, with the error last among the warnings", () => {
    const state = { ...withOverrides("3", "15"), limitCappedAt: 50 };
    const figures = deriveTradeForm(state, ADVANCED);
    const error =
      "Stop loss override must be less than the stake ($10.00) - it can never fire before the contract's own cap does.";
    expect(figures.overrideError).toBe(error);
    expect(figures.effectiveStopLoss).toBeNull();
    expect(figures.warnings).toEqual([
      "Your per-trade take profits total $15.00 but the session stops at $10.00 - trades will close before reaching individual take profits.",
      "Your per-trade stop losses total $75.00 but the session loss limit is $20.00 - whichever is hit first closes everything.",
      "A session can't lose more than what's staked - loss limit capped at $50.00.",
      error,
    ]);
  });

  it("stay quiet when the totals match the session amounts within a cent", () => {
    expect(deriveTradeForm(withOverrides("2", "4"), ADVANCED).warnings).toEqual([]);
  });

  it("leave a stop loss under a cent unused, without an error", () => {
    const figures = deriveTradeForm(withOverrides("", "0.005"), ADVANCED);
    expect([figures.effectiveStopLoss, figures.overrideError, figures.maxLossPerTrade]).toEqual([null, null, 10]);
  });

  it("show the too-tight warning only without a stop loss override", () => {
    const tight = run(readyForm(), { type: "limitTyped", text: "0.02" }, { type: "slTyped", text: "1" });
    expect(deriveTradeForm(tight, ADVANCED).warnings).not.toContainEqual(expect.stringContaining("too tight"));
  });
});

describe("full-stake acknowledgement", () => {
  it.each([
    ["advanced, 5 trades without a valid stop loss", ADVANCED, "60", "5", true],
    ["advanced, one trade", ADVANCED, "60", "1", false],
    ["advanced, with a stop loss", ADVANCED, "20", "5", false],
    ["not advanced", LIVE, "60", "5", false],
    ["simulated advanced", { advanced: true, simulated: true }, "60", "5", false],
  ])("%s", (_case, flags, limit, count, needed) => {
    expect(deriveTradeForm(sizedForm(limit, count), flags).needsAcknowledgement).toBe(needed);
  });
});

describe("simulated users (no stop loss is applied to their trades)", () => {
  const flags: TradeFormFlags = { advanced: true, simulated: true };

  it("show the stake as the most a trade can lose, and the session limit capping the total", () => {
    const figures = deriveTradeForm(run(sizedForm("20"), { type: "slTyped", text: "2" }), flags);
    expect(figures).toMatchObject({
      stopLossApplies: false,
      slOverride: null,
      derivedStopLoss: 0,
      effectiveStopLoss: null,
      maxLossPerTrade: 10,
      maxLossExplanation: "full stake - simulated trades run without a per-trade stop loss",
      totalAtRisk: 20,
      room: 50,
      roomTooltip: "based on stake",
      overrideError: null,
    });
  });

  it("get no stop loss warnings", () => {
    expect(deriveTradeForm(run(readyForm(), { type: "limitTyped", text: "0.02" }), flags).warnings).toEqual([]);
    expect(deriveTradeForm(run(sizedForm("20"), { type: "slTyped", text: "15" }), flags).warnings).toEqual([]);
  });

  it("send no stop loss, and the wallet of the broker account in use", () => {
    const acked = run(sizedForm("60"), { type: "acknowledgedToggled", checked: true });
    const demo = buildOrder(acked, flags, { market: BOOM_500, side: "Buy", currency: "USD", brokerVirtual: true });
    expect([demo.sl, demo.wallet, demo.totalAtRisk]).toEqual([null, "demo", 50]);
    const real = buildOrder(acked, flags, { market: BOOM_500, side: "Buy", currency: "USD", brokerVirtual: false });
    expect(real.wallet).toBe("real");
  });
});

describe("placing", () => {
  const ready = () => sizedForm("20");

  it("is allowed with a sized form, a target and a loss limit", () => {
    const state = ready();
    expect(placingBlock(state, deriveTradeForm(state, LIVE), CLEAR)).toBeNull();
    expect(canPlace(state, deriveTradeForm(state, LIVE), CLEAR)).toBe(true);
  });

  it("waits for market data: 'Loading market data…', the buttons disabled", () => {
    const state = run(ready(), { type: "marketChanged", prefs: null, bounds: {} });
    expect(placingBlock(state, deriveTradeForm(state, LIVE), CLEAR)).toEqual({ message: "Loading market data…", kind: "bad" });
    expect(canPlace(state, deriveTradeForm(state, LIVE), CLEAR)).toBe(false);
  });

  type Fault = [
    string,
    (state: TradeFormState, context: PlacingContext) => [TradeFormState, PlacingContext],
    string,
    "bad" | "info",
  ];
  // In the order a press checks them: each row's fault is reported while every fault below it is present too.
  const faults: Fault[] = [
    ["offline", (s, c) => [s, { ...c, offline: true }], "Unavailable offline", "bad"],
    [
      "a Loss Shield block",
      (s, c) => [s, { ...c, lossShield: { reason: "Daily loss limit reached (-25.00 / -20)" } }],
      "Daily loss limit reached (-25.00 / -20)",
      "bad",
    ],
    [
      "an untradable market",
      (s, c) => [s, { ...c, untradable: true }],
      "Trading is not offered for Boom 500 on your account",
      "bad",
    ],
    ["a running session", (s, c) => [s, { ...c, liveTradeOnMarket: true }], "A session is already running on Boom 500", "info"],
    ["a sizing refusal", (s, c) => [{ ...s, sizingProblem: "No live price yet" }, c], "No live price yet", "bad"],
    ["no loss limit", (s, c) => [{ ...s, limitText: "" }, c], "Enter a session profit target and loss limit", "bad"],
    [
      "a stop loss override error",
      (s, c) => [{ ...s, slText: "15" }, c],
      "Stop loss override must be less than the stake ($10.00) - it can never fire before the contract's own cap does.",
      "bad",
    ],
    [
      "no acknowledgement",
      (s, c) => [{ ...s, limitText: "60" }, c],
      "Acknowledge the full-stake risk checkbox before placing",
      "bad",
    ],
  ];

  it.each(faults.map((fault, i) => [fault[0], i, fault[2], fault[3]] as const))(
    "reports %s before the checks after it",
    (_name, first, message, kind) => {
      let [state, context] = [ready(), CLEAR];
      for (let i = faults.length - 1; i >= first; i -= 1) [state, context] = (faults[i] as Fault)[1](state, context);
      expect(placingBlock(state, deriveTradeForm(state, ADVANCED), context)).toEqual({ message, kind });
    },
  );

  it.each(faults.map((fault) => [fault[0], fault[1], fault[2]] as const))("refuses %s on its own", (_name, apply, message) => {
    const [state, context] = apply(ready(), CLEAR);
    expect(placingBlock(state, deriveTradeForm(state, ADVANCED), context)?.message).toBe(message);
  });

  it.each([
    ["a batch being placed", { placing: true }],
    ["a preview in flight", { validating: true }],
  ])("waits for %s", (_case, flags) => {
    const state = ready();
    expect(placingBlock(state, deriveTradeForm(state, LIVE), { ...CLEAR, ...flags })?.message).toBe(
      "A session is already running on Boom 500",
    );
  });

  it.each([
    ["lots of 0", { lotsText: "0" }, "Enter a valid lots amount"],
    ["no stake yet", { stake: null }, "Enter a valid lots amount"],
    ["no multiplier", { multiplier: null }, "Enter a valid lots amount"],
    ["no trades", { countText: "0" }, "Number of trades must be greater than 0"],
    ["no target", { targetText: "" }, "Enter a session profit target and loss limit"],
  ])("refuses %s", (_case, change, message) => {
    const state = { ...ready(), ...change };
    expect(placingBlock(state, deriveTradeForm(state, LIVE), CLEAR)).toEqual({ message, kind: "bad" });
  });

  it("takes 'no target' in place of a target", () => {
    const state = run(ready(), { type: "noTargetToggled", checked: true });
    expect(placingBlock(state, deriveTradeForm(state, ADVANCED), CLEAR)).toBeNull();
  });

  it("places once the full-stake risk is acknowledged", () => {
    const state = run(sizedForm("60"), { type: "acknowledgedToggled", checked: true });
    expect(placingBlock(state, deriveTradeForm(state, ADVANCED), CLEAR)).toBeNull();
  });

  it.each([
    [
      { strategyType: "loss_shield", state: "running", blocked: true, blockedReason: "Max sessions reached (6/6)" },
      "Max sessions reached (6/6)",
    ],
    [{ strategyType: "loss_shield", state: "running", blocked: true, blockedReason: null }, null],
  ])("takes a blocked Loss Shield's reason, or none", (bot, reason) => {
    expect(lossShieldBlock(bot)).toEqual({ reason });
    const state = ready();
    const block = placingBlock(state, deriveTradeForm(state, LIVE), { ...CLEAR, lossShield: lossShieldBlock(bot) });
    expect(block?.message).toBe(reason ?? "Loss Shield has blocked new trades");
  });

  it.each([
    ["stopped", { strategyType: "loss_shield", state: "stopped", blocked: true }],
    ["not blocked", { strategyType: "loss_shield", state: "running", blocked: false }],
    ["another strategy", { strategyType: "spike_hunter", state: "running", blocked: true }],
    ["no bot", null],
  ])("lets a Loss Shield that is %s through", (_case, bot) => {
    expect(lossShieldBlock(bot)).toBeNull();
  });
});

describe("the batch order", () => {
  const order = (state: TradeFormState, flags = LIVE, sizing: { stake: number; multiplier: number } | null = null) =>
    buildOrder(state, flags, { market: BOOM_500, side: "Sell", currency: "USD", brokerVirtual: false }, sizing);

  it("carries the form's terms and the derived stop loss", () => {
    expect(order(sizedForm("20"))).toEqual({
      side: "Sell",
      symbolCode: "BOOM500",
      symbolLabel: "Boom 500",
      currency: "USD",
      stake: 10,
      multiplier: 100,
      count: 5,
      sl: 4,
      tp: null,
      sessionTarget: 10,
      sessionLossLimit: 20,
      dollarsPerPointTotal: 1,
      totalAtRisk: 20,
    });
  });

  it("carries the re-sized stake and multiplier, the stop loss checked against the new stake", () => {
    const resized = order(sizedForm("20"), LIVE, { stake: 3, multiplier: 500 });
    expect(resized).toMatchObject({ stake: 3, multiplier: 500, sl: null, totalAtRisk: 15, dollarsPerPointTotal: 1.5 });
  });

  it.each([
    ["a valid override", { slText: "2" }, false, 2],
    ["an override under a cent", { slText: "0.005" }, false, null],
    ["the whole stake once acknowledged", { limitText: "60" }, true, 10],
    ["nothing unacknowledged", { limitText: "60" }, false, null],
  ])("sends as the stop loss with %s", (_case, change, acknowledged, sl) => {
    const state = { ...sizedForm("20"), ...change, acknowledged };
    expect(order(state, ADVANCED).sl).toBe(sl);
  });

  it("sends the take profit and no target", () => {
    const state = run(sizedForm("20"), { type: "tpTyped", text: "2.5" }, { type: "noTargetToggled", checked: true });
    const batch = order(state, ADVANCED);
    expect(batch).toMatchObject({ tp: 2.5, sessionTarget: 0 });
    expect("wallet" in batch).toBe(false);
  });

  it("is confirmed first only for real money", () => {
    expect(needsConfirmation(LIVE, false)).toBe(true);
    expect(needsConfirmation(LIVE, true)).toBe(false);
    expect(needsConfirmation(SIMULATED, false)).toBe(false);
  });
});

describe("a broker refusal that names a stake bound", () => {
  it.each([
    ["Enter an amount higher than $1.00.", { max: 2000 }, { min: 1, max: 2000 }],
    ["Stake must be lower than 20", { min: 1 }, { min: 1, max: 20 }],
    ["Trading is not offered for this asset.", { min: 1 }, null],
  ])("%j learned over %j gives %j", (message, bounds, learned) => {
    expect(learnStakeBound(bounds, message)).toEqual(learned);
  });

  it("re-sizes with a learned maximum, stepping the multiplier up", () => {
    const state = run(readyForm(), { type: "lotsTyped", text: "1" });
    expect(resizeWithBounds(state, { max: 30 })).toMatchObject({ ok: true, stake: 25, multiplier: 200, steppedUp: true });
  });

  it("re-sizes a manual stake too", () => {
    const manual = run(readyForm(), { type: "lotsTyped", text: "1" }, { type: "stakeTyped", text: "49" });
    expect(resizeWithBounds(manual, { max: 30 })).toMatchObject({ ok: true, stake: 24.5, multiplier: 200 });
  });

  it("refuses with the sizing's message when the minimum cannot be met", () => {
    const state = run(readyForm(), { type: "lotsTyped", text: "0.01" });
    const learned = learnStakeBound(state.bounds, "higher than 1.00");
    expect(learned).toEqual({ min: 1 });
    expect(resizeWithBounds(state, learned ?? {})).toMatchObject({
      ok: false,
      message:
        "This lot size needs a stake of at least $1.00 per trade on this symbol. Increase lots to at least 0.02 or reduce the number of trades.",
    });
  });
});

describe("a failed preview", () => {
  it.each([
    [
      Object.assign(new Error("Could not get a live price - try again"), { isMarketDataError: true }),
      "Could not get a live price - try again",
    ],
    [new BrokerError("ContractBuyValidationError", "Stake is too high"), "Could not validate trade: Stake is too high"],
    [new Error(""), "Could not validate trade: unknown error"],
    ["down", "Could not validate trade: unknown error"],
  ])("notifies %s as %j", (error, message) => {
    expect(previewFailureMessage(error)).toBe(message);
  });
});

describe("lot presets", () => {
  it("are disabled with the reason when they cannot be sized", () => {
    const buttons = presetButtons(readyForm(50));
    expect(buttons.map((b) => [b.label, b.disabled])).toEqual([
      ["0.10", false],
      ["0.25", false],
      ["0.50", false],
      ["1.00", true],
    ]);
    expect(buttons[3]?.tooltip).toBe("Balance too low for 1 lots x 5 trades - need at least $55.56");
  });

  it("are disabled while the market data is loading", () => {
    const buttons = presetButtons(run(readyForm(), { type: "marketChanged", prefs: null, bounds: {} }));
    expect(buttons.every((b) => b.disabled && b.tooltip === "Loading market data…")).toBe(true);
  });
});
