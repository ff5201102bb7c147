import { describe, expect, it } from "vitest";
import type { BotParams } from "./botTypes";
import type { Candle, Direction, SetupConfig } from "./setupTypes";
import type { CandleMessage } from "../market/types";
import {
  AverageRange,
  DEFAULT_SETUP_CONFIG,
  SetupTracker,
  SmoothedAverage,
  WilderRsi,
  advanceSetup,
  createCandleCloser,
  createSetupTracker,
  setupConfig,
  setupDetector,
} from "./setupDetector";

function pushAll<T>(indicator: { push(x: T): number | null }, inputs: T[]): (number | null)[] {
  return inputs.map((x) => indicator.push(x));
}

describe("indicators", () => {
  it("smoothed average: nothing for n − 1 inputs, the plain mean at the n-th, then value + (x − value) ÷ n", () => {
    expect(pushAll(new SmoothedAverage(3), [1, 2, 3, 5, 0])).toEqual([null, null, 2, 3, 2]);
  });

  it("Wilder RSI: plain means of the first n changes, then (average × (n − 1) + new) ÷ n", () => {
    // Changes +1, −0.5, +1, −0.5: gains 2/3 and losses 1/6 at the third change (RS 4, RSI 80),
    // then gains 4/9 and losses 5/18 (RS 1.6, RSI 100 − 100 ÷ 2.6).
    const values = pushAll(new WilderRsi(3), [10, 11, 10.5, 11.5, 11]);
    expect(values.slice(0, 3)).toEqual([null, null, null]);
    expect(values[3]).toBeCloseTo(80, 10);
    expect(values[4]).toBeCloseTo(100 - 100 / 2.6, 10);
  });

  it.each([
    { name: "only gains", closes: [1, 2, 3, 4], rsi: 100 },
    { name: "no change at all", closes: [5, 5, 5, 5], rsi: 100 },
    { name: "only losses", closes: [4, 3, 2, 1], rsi: 0 },
  ])("RSI with $name is $rsi", ({ closes, rsi }) => {
    expect(pushAll(new WilderRsi(3), closes).at(-1)).toBe(rsi);
  });

  it("average range: the mean of exactly the last n ranges", () => {
    const ranges = [1, 2, 3, 7, 0.5].map((r) => ({ high: 10 + r, low: 10 }));
    const values = pushAll(new AverageRange(3), ranges);
    expect(values.slice(0, 2)).toEqual([null, null]);
    expect(values[2]).toBeCloseTo(2, 10);
    expect(values[3]).toBeCloseTo(4, 10);
    expect(values[4]).toBeCloseTo(3.5, 10);
  });
});

describe("settings", () => {
  it.each([
    { name: "no parameters", params: {}, expected: {} },
    { name: "no parameter set", params: undefined, expected: {} },
    { name: "granularity 0", params: { granularitySeconds: 0 }, expected: { granularitySeconds: 60 } },
    { name: "granularity as text", params: { granularitySeconds: "300" }, expected: { granularitySeconds: 300 } },
    {
      name: "numbers as text",
      params: { rsiOversold: "25", targetRangeMultiple: " 2 " },
      expected: { rsiOversold: 25, targetRangeMultiple: 2 },
    },
    { name: "junk text", params: { rsiOverbought: "high", stopBufferPoints: "" }, expected: {} },
    { name: "a list where a number belongs", params: { partialTargetFraction: ["0.4"] }, expected: {} },
    { name: "a fractional lookback", params: { rangeLookback: 2.5 }, expected: {} },
    { name: "a lookback of 0", params: { rangeLookback: 0 }, expected: {} },
    { name: "keys that are not settings", params: { maPeriods: "5", invalidationCandles: 9, rsiPeriod: 3 }, expected: {} },
    {
      name: "every overridable key",
      params: {
        rsiOversold: 20,
        rsiOverbought: 80,
        stopBufferPoints: 4,
        targetRangeMultiple: 2,
        partialTargetFraction: 0.25,
        rangeLookback: 7,
        granularitySeconds: 120,
      },
      expected: {
        rsiOversold: 20,
        rsiOverbought: 80,
        stopBufferPoints: 4,
        targetRangeMultiple: 2,
        partialTargetFraction: 0.25,
        rangeLookback: 7,
        granularitySeconds: 120,
      },
    },
  ] as { name: string; params: BotParams | undefined; expected: Partial<SetupConfig> }[])("$name", ({ params, expected }) => {
    expect(setupConfig(params)).toEqual({ ...DEFAULT_SETUP_CONFIG, ...expected });
  });
});

// A small tracker (averages of 2, 3 and 4 candles, RSI of 2, range of 2) so that the fixtures stay
// short enough to check by hand; the rules do not depend on the periods.
const SMALL: SetupConfig = {
  ...DEFAULT_SETUP_CONFIG,
  maPeriods: [2, 3, 4],
  rsiPeriod: 2,
  rangeLookback: 2,
  rsiOversold: 40,
  rsiOverbought: 60,
};

const c = (epoch: number, open: number, high: number, low: number, close: number): Candle => ({ epoch, open, high, low, close });

// A Boom market drifting down: the averages fall in order, the RSI is 0, and the fourth candle
// (the first with every indicator) reaches below the fast average: a trigger.
const DRIFT_DOWN = [
  c(60, 10.1, 10.15, 9.95, 10),
  c(120, 10, 10.05, 9.75, 9.8),
  c(180, 9.8, 9.85, 9.55, 9.6),
  c(240, 9.6, 9.65, 9.35, 9.4),
];
// Closes up above the fast average (9.6375): entry at 9.7. Average range (0.3 + 0.37) ÷ 2 = 0.335,
// target distance 1.5 × 0.335 = 0.5025; stop = trigger low 9.35 − 10 points of 0.001.
const CONFIRMING = c(300, 9.4, 9.75, 9.38, 9.7);
const UP_ENTRY = { entryPrice: 9.7, stopLevel: 9.34, tpLevel: 9.7 + 0.5025, partial: 9.7 + 0.25125 };

/** The same candles seen from a Crash market: prices reflected around 10. */
const mirror = (k: Candle): Candle => c(k.epoch, 20 - k.open, 20 - k.low, 20 - k.high, 20 - k.close);

function smallTracker(): SetupTracker {
  return new SetupTracker("BOOM500", SMALL);
}

function run(tracker: SetupTracker, candles: Candle[], direction: Direction) {
  return candles.flatMap((k) => advanceSetup(tracker, k, direction));
}

describe("one step of the tracker", () => {
  it.each([
    { direction: "up" as const, candles: [...DRIFT_DOWN, CONFIRMING], ...UP_ENTRY },
    {
      direction: "down" as const,
      candles: [...DRIFT_DOWN, CONFIRMING].map(mirror),
      entryPrice: 20 - UP_ENTRY.entryPrice,
      stopLevel: 20 - UP_ENTRY.stopLevel,
      tpLevel: 20 - UP_ENTRY.tpLevel,
    },
  ])("enters $direction on the candle that confirms the trigger", ({ direction, candles, entryPrice, stopLevel, tpLevel }) => {
    const t = smallTracker();
    expect(run(t, candles.slice(0, 4), direction)).toEqual([]);
    expect(t.phase).toBe("triggered");
    expect(t.pendingSetup?.triggerEpoch).toBe(240);

    const events = advanceSetup(t, candles[4] as Candle, direction);
    expect(events).toHaveLength(1);
    const [entry] = events;
    expect(entry).toMatchObject({ type: "entry", symbol: "BOOM500", direction, triggerEpoch: 240 });
    if (entry?.type !== "entry") throw new Error("no entry");
    expect(entry.entryPrice).toBeCloseTo(entryPrice, 10);
    expect(entry.stopLevel).toBeCloseTo(stopLevel, 10);
    expect(entry.tpLevel).toBeCloseTo(tpLevel, 10);
    expect(t.phase).toBe("confirmed");
  });

  it("does not trigger against the trend: a Boom market drifting up", () => {
    const t = smallTracker();
    expect(run(t, DRIFT_DOWN.map(mirror), "up")).toEqual([]);
    expect(t.phase).toBe("watching");
  });

  it("returns to watching after a candle that closes up but below the fast average, without examining it", () => {
    const t = smallTracker();
    run(t, DRIFT_DOWN, "up");
    // Closes up (9.4 → 9.5) but below the fast average (9.5375). Examined as a trigger it would
    // trigger (RSI 33.3, trend holding, low under the fast average)...
    expect(advanceSetup(t, c(300, 9.4, 9.55, 9.35, 9.5), "up")).toEqual([]);
    expect(t.phase).toBe("watching");
    // ...and this candle would then confirm it.
    expect(advanceSetup(t, c(360, 9.5, 9.95, 9.48, 9.9), "up")).toEqual([]);
  });

  function entered(): SetupTracker {
    const t = smallTracker();
    run(t, [...DRIFT_DOWN, CONFIRMING], "up");
    expect(t.phase).toBe("confirmed");
    return t;
  }

  // Between the stop (9.34) and the partial target (9.95125): no move either way.
  const flat = (epoch: number): Candle => c(epoch, 9.7, 9.8, 9.6, 9.72);

  it.each([
    { name: "stop and full target on one candle", candle: c(360, 9.7, 10.3, 9.3, 9.9), resolution: "stopped_out", price: 9.34 },
    { name: "the stop", candle: c(360, 9.7, 9.8, 9.34, 9.5), resolution: "stopped_out", price: 9.34 },
    { name: "the full target", candle: c(360, 9.7, 10.21, 9.6, 10.1), resolution: "target_hit", price: 10.2025 },
  ])("resolves on $name", ({ candle, resolution, price }) => {
    const t = entered();
    const [event] = advanceSetup(t, candle, "up");
    expect(event).toMatchObject({ type: "resolved", symbol: "BOOM500", direction: "up", resolution });
    if (event?.type !== "resolved") throw new Error("not resolved");
    expect(event.resolvedPrice).toBeCloseTo(price, 10);
    expect(event.pointsResult).toBeCloseTo(price - 9.7, 10);
    expect(t.phase).toBe("watching");
    expect(t.openPosition).toBeNull();
  });

  it("times out on the fifth candle after entry at that candle's close, when the partial target was never touched", () => {
    const t = entered();
    expect(run(t, [360, 420, 480, 540].map(flat), "up")).toEqual([]);
    expect(advanceSetup(t, c(600, 9.7, 9.8, 9.6, 9.65), "up")).toEqual([
      expect.objectContaining({ resolution: "timed_out_no_move", resolvedPrice: 9.65 }),
    ]);
    expect(t.phase).toBe("watching");
  });

  it.each([
    { name: "on the second candle", touchAt: 1 },
    { name: "on the fifth candle itself", touchAt: 4 },
  ])("keeps a position open past the fifth candle once its partial target was touched $name", ({ touchAt }) => {
    const t = entered();
    const candles = [360, 420, 480, 540, 600, 660].map(flat);
    candles[touchAt] = c(360 + 60 * touchAt, 9.7, 9.96, 9.6, 9.75);
    expect(run(t, candles, "up")).toEqual([]);
    expect(t.phase).toBe("confirmed");
    expect(t.openPosition).toMatchObject({ candlesSinceEntry: 6, partialTargetTouched: true });
  });

  it("does not examine the resolving candle as a new trigger", () => {
    const t = entered();
    // Falls through the stop like a trigger candle would reach below the averages.
    advanceSetup(t, c(360, 9.6, 9.65, 9.2, 9.25), "up");
    expect(t.phase).toBe("watching");
  });

  it("refuses a tracker it did not make", () => {
    expect(() => advanceSetup({ symbolCode: "BOOM500", phase: "watching" }, DRIFT_DOWN[0] as Candle, "up")).toThrow(TypeError);
  });

  it("creates trackers watching, with the settings of the parameters", () => {
    const t = createSetupTracker("CRASH500", { rsiOverbought: "75" });
    expect(t).toMatchObject({ symbolCode: "CRASH500", phase: "watching", pendingSetup: null, openPosition: null });
    expect(t.config.rsiOverbought).toBe(75);
    expect(setupDetector.createSetupTracker).toBe(createSetupTracker);
  });
});

// Candle fixtures: epoch in seconds, close rising by 0.01 a minute, high and low 0.05 around it.
const hist = (epoch: number, close = 5000 + epoch / 6000) => ({
  epoch,
  open: close - 0.01,
  high: close + 0.05,
  low: close - 0.05,
  close,
});
const history = (...epochs: number[]): CandleMessage => ({ candles: epochs.map((e) => hist(e)), msg_type: "candles" });
const ohlc = (openTime: number, close: number): CandleMessage => ({
  ohlc: {
    open_time: openTime,
    open: (close - 0.01).toFixed(3),
    high: (close + 0.1).toFixed(3),
    low: (close - 0.1).toFixed(3),
    close: close.toFixed(3),
  },
  msg_type: "ohlc",
});

function closer() {
  const closed: Candle[] = [];
  const handle = createCandleCloser((k) => closed.push(k));
  return { closed, handle, epochs: () => closed.map((k) => k.epoch) };
}

describe("candle closer", () => {
  it("passes all but the last history candle, then each candle when the next one's first update arrives", () => {
    const { closed, handle, epochs } = closer();
    handle(history(60, 120, 180));
    expect(epochs()).toEqual([60, 120]);
    handle(ohlc(180, 7.1));
    handle(ohlc(180, 7.2));
    expect(epochs()).toEqual([60, 120]);
    handle(ohlc(240, 7.3));
    expect(epochs()).toEqual([60, 120, 180]);
    expect(closed[2]).toEqual({ epoch: 180, open: 7.19, high: 7.3, low: 7.1, close: 7.2 });
  });

  it("converts text prices and leaves out candles that have none", () => {
    const { closed, handle } = closer();
    handle({
      candles: [
        { epoch: 60, open: "1.5", high: "2", low: "1", close: "1.75" },
        { epoch: 120, open: "x", high: 1, low: 1, close: 1 },
        hist(180),
      ],
    });
    expect(closed).toEqual([{ epoch: 60, open: 1.5, high: 2, low: 1, close: 1.75 }]);
  });

  it("passes 199 of a 200-candle history, so the 200-candle average waits for the first live candle to close", () => {
    const t = createSetupTracker("BOOM1000", {});
    const handle = createCandleCloser((k) => advanceSetup(t, k, "up"));
    const epochs = Array.from({ length: 200 }, (_, i) => 60 * (i + 1));
    handle(history(...epochs));
    expect(t.smma50.value).not.toBeNull();
    expect(t.smma200.value).toBeNull();
    handle(ohlc(60 * 201, 5010));
    expect(t.smma200.value).not.toBeNull();
  });

  // After a reconnect the feed delivers a fresh history. Before it: history 60..180 (60 and 120
  // passed), live updates closing 180, and 240 forming with the values last seen (close 9).
  it.each([
    {
      name: "the same history replayed",
      replay: history(60, 120, 180),
      closedNow: [],
      forming: 240,
    },
    {
      name: "a history whose forming candle is the one held",
      replay: history(120, 180, 240),
      closedNow: [],
      forming: 240,
    },
    {
      name: "an overlapping history: the held candle closed while the feed was away",
      replay: history(120, 180, 240, 300, 360),
      closedNow: [240, 300],
      forming: 360,
    },
    {
      name: "a history with a gap: the held candle is older than all of it",
      replay: history(600, 660, 720),
      closedNow: [600, 660],
      forming: 720,
    },
    {
      name: "a history older than the held candle",
      replay: history(60, 120),
      closedNow: [],
      forming: 240,
    },
  ])("$name passes every candle once", ({ replay, closedNow, forming }) => {
    const { closed, handle, epochs } = closer();
    handle(history(60, 120, 180));
    handle(ohlc(240, 9));
    expect(epochs()).toEqual([60, 120, 180]);

    handle(replay);
    expect(epochs()).toEqual([60, 120, 180, ...closedNow]);
    // The candle held before the replay closes with the history's values when the history has it.
    const replayHasHeld = replay.candles?.some((k) => k.epoch === 240) === true;

    // The forming candle is passed once, when the next one begins; updates of older ones change nothing.
    handle(ohlc(180, 1));
    handle(ohlc(forming + 60, 9.5));
    handle(ohlc(forming + 60, 9.6));
    expect(epochs()).toEqual([60, 120, 180, ...closedNow, forming]);
    expect(new Set(epochs()).size).toBe(closed.length);
    if (replayHasHeld) expect(closed.find((k) => k.epoch === 240)).toEqual(hist(240));
  });

  it("passes the held candle with its last update when no history arrives", () => {
    const { closed, handle } = closer();
    handle(history(60, 120));
    handle(ohlc(120, 8));
    handle(ohlc(180, 9));
    expect(closed.at(-1)).toMatchObject({ epoch: 120, close: 8 });
  });
});
