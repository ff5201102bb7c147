import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ceil2,
  dollarsPerPoint,
  floor2,
  niceRound,
  parseStakeBounds,
  perTradeShare,
  round2,
  sizeForLots,
  suggestedSessionLossLimit,
  suggestedSessionTarget,
  withRetry,
  type SizingInput,
} from "./sizing";

// Boom 500 around 5000 with the broker's usual multiplier ladder, five trades of 1.00 lot.
const boom: SizingInput = {
  lots: 1,
  price: 5000,
  allowedMultipliers: [300, 100, 500, 200, 400],
  tradeCount: 5,
  usableBalance: 1000,
};

const cents = { floor2, ceil2, round2 };

describe("cents functions", () => {
  // Each row is a value whose naive x × 100 lands a hair off the cent it stands for, so
  // Math.floor/ceil/round(x × 100) / 100 would be a cent wrong.
  it.each([
    ["floor2", 0.57, 0.57],
    ["floor2", 1.15, 1.15],
    ["floor2", 4.35, 4.35],
    ["floor2", 0.29 * 100, 29],
    ["ceil2", 0.07, 0.07],
    ["ceil2", 1.1, 1.1],
    ["ceil2", 0.1 + 0.2, 0.3],
    ["round2", 1.005, 1.01],
  ] as const)("%s(%s) stays on its cent, %s", (name, x, expected) => {
    expect(cents[name](x)).toBe(expected);
  });

  it.each([
    ["floor2", 5000 / 300, 16.66],
    ["floor2", 55.555, 55.55],
    ["floor2", -1.234, -1.24],
    ["ceil2", 55.5555, 55.56],
    ["ceil2", 0.0001, 0.01],
    ["round2", 2.344, 2.34],
    ["round2", 2.346, 2.35],
    ["round2", -0.07, -0.07],
  ] as const)("%s(%s) = %s", (name, x, expected) => {
    expect(cents[name](x)).toBe(expected);
  });

  it("gives dollars per point, 0 without a price", () => {
    expect(dollarsPerPoint(50, 100, 5000)).toBe(1);
    expect(dollarsPerPoint(10, 100, 5000)).toBeCloseTo(0.2, 12);
    expect(dollarsPerPoint(50, 100, 0)).toBe(0);
  });
});

describe("sizeForLots", () => {
  it("takes the lowest multiplier when the budget covers it", () => {
    expect(sizeForLots(boom)).toEqual({
      ok: true,
      stake: 50,
      multiplier: 100,
      lowestMultiplier: 100,
      steppedUp: false,
      dollarsPerPoint: 1,
      survivalPoints: 50,
      totalExposure: 250,
    });
  });

  it("steps up to the next multiplier when the budget is short (balance 200, budget 180)", () => {
    expect(sizeForLots({ ...boom, usableBalance: 200 })).toEqual({
      ok: true,
      stake: 25,
      multiplier: 200,
      lowestMultiplier: 100,
      steppedUp: true,
      dollarsPerPoint: 1,
      survivalPoints: 25,
      totalExposure: 125,
    });
  });

  it("floors a stake that is not a whole number of cents (x300 gives 16.66)", () => {
    const result = sizeForLots({ ...boom, usableBalance: 100 });
    expect(result).toMatchObject({ ok: true, stake: 16.66, multiplier: 300, totalExposure: 83.3 });
  });

  it("keeps the cent a naive floor loses (0.57 lot at 100 and x100 stakes 0.57)", () => {
    const result = sizeForLots({ lots: 0.57, price: 100, allowedMultipliers: [100], tradeCount: 1, usableBalance: 10 });
    expect(result).toMatchObject({ ok: true, stake: 0.57 });
  });

  it.each<[string, Partial<SizingInput>, string]>([
    ["lots of 0", { lots: 0 }, "Lots must be greater than 0"],
    ["negative lots", { lots: -1 }, "Lots must be greater than 0"],
    ["no price", { price: 0 }, "No live price yet"],
    ["no trades", { tradeCount: 0 }, "Number of trades must be greater than 0"],
    ["an empty multiplier list", { allowedMultipliers: [] }, "No multipliers available for this symbol"],
    ["no multiplier list", { allowedMultipliers: undefined }, "No multipliers available for this symbol"],
    ["lots checked before the price", { lots: 0, price: 0, tradeCount: 0 }, "Lots must be greater than 0"],
    ["the price checked before the trades", { price: 0, tradeCount: 0, allowedMultipliers: [] }, "No live price yet"],
  ])("refuses %s", (_case, change, message) => {
    expect(sizeForLots({ ...boom, ...change })).toEqual({ ok: false, error: "invalid_input", message });
  });

  it("refuses when no multiplier fits the balance, naming the balance the highest would need", () => {
    expect(sizeForLots({ ...boom, usableBalance: 50 })).toEqual({
      ok: false,
      error: "insufficient_balance",
      minBalanceNeeded: 55.56,
      lots: 1,
      tradeCount: 5,
      message: "Balance too low for 1 lots x 5 trades - need at least $55.56",
    });
  });

  it("rounds the balance needed up without gaining a cent (0.07 needs 0.07)", () => {
    const result = sizeForLots({
      lots: 1,
      price: 7,
      allowedMultipliers: [100],
      tradeCount: 1,
      usableBalance: 0,
      balanceUsageCap: 1,
    });
    expect(result).toMatchObject({
      minBalanceNeeded: 0.07,
      message: "Balance too low for 1 lots x 1 trades - need at least $0.07",
    });
  });

  it("prints lots and trades as plain numbers in the balance refusal", () => {
    const result = sizeForLots({ ...boom, lots: 2.5, tradeCount: 3, usableBalance: 1 });
    expect(result).toMatchObject({
      error: "insufficient_balance",
      message: "Balance too low for 2.5 lots x 3 trades - need at least $83.34",
    });
  });

  it("refuses a stake under the broker's minimum and names the lots that reach it", () => {
    expect(sizeForLots({ ...boom, lots: 0.01, minStake: 1 })).toEqual({
      ok: false,
      error: "below_min_stake",
      minStake: 1,
      minLots: 0.02,
      message:
        "This lot size needs a stake of at least $1.00 per trade on this symbol. " +
        "Increase lots to at least 0.02 or reduce the number of trades.",
    });
  });

  it("searches the whole balance when the capped budget ends below the minimum stake", () => {
    // Capped at 0.9 × 100 = 90, x100 (stake 20, exposure 100) is over budget and x200 (stake 10)
    // is under the minimum of 15; the whole balance of 100 covers x100.
    const result = sizeForLots({ ...boom, lots: 0.4, usableBalance: 100, minStake: 15 });
    expect(result).toMatchObject({ ok: true, stake: 20, multiplier: 100, steppedUp: false, totalExposure: 100 });
  });

  it("skips multipliers whose stake is above the broker's maximum", () => {
    const result = sizeForLots({ ...boom, maxStake: 20 });
    expect(result).toMatchObject({ ok: true, stake: 16.66, multiplier: 300, steppedUp: true });
  });

  it("refuses with the broker's maximum, not the balance, when every stake is above it", () => {
    // The highest multiplier (x500) needs 10.00 per trade; the balance would cover it.
    expect(sizeForLots({ ...boom, maxStake: 8 })).toEqual({
      ok: false,
      error: "above_max_stake",
      maxStake: 8,
      maxLots: 0.8,
      message:
        "This lot size needs a stake above the broker's maximum of $8.00 per trade on this symbol. " +
        "Reduce lots to at most 0.80.",
    });
  });

  it("names a lot size that the broker's maximum accepts", () => {
    const refusal = sizeForLots({ ...boom, price: 4321.7, maxStake: 7.5 });
    expect(refusal).toMatchObject({ error: "above_max_stake", maxLots: 0.86 });
    expect(sizeForLots({ ...boom, price: 4321.7, maxStake: 7.5, lots: 0.86 })).toMatchObject({ ok: true, multiplier: 500 });
  });

  it("stays a balance refusal when some multiplier is under the maximum but over the budget", () => {
    // x100 (50.00) and x200 (25.00) are above the maximum of 20; x300..x500 fit it but not a balance of 10.
    expect(sizeForLots({ ...boom, usableBalance: 10, maxStake: 20 })).toMatchObject({
      error: "insufficient_balance",
      minBalanceNeeded: 55.56,
    });
  });
});

describe("session amounts", () => {
  it.each([
    [7.3, 7.5],
    [45.4, 45],
    [123, 125],
    [0, 0],
    [-3, 0],
    [19.8, 20],
    [99.4, 99],
    [0.2, 0],
  ])("niceRound(%d) = %d", (amount, expected) => {
    expect(niceRound(amount)).toBe(expected);
  });

  it.each([
    // total stake, target (0.4 × T), loss limit (0.6 × T, at most T)
    [250, 100, 150],
    [83.3, 33, 50],
    [10, 4, 6],
    [0.5, 0, 0.5],
    [0, 0, 0],
  ])("suggests for a total stake of %d a target of %d and a loss limit of %d", (total, target, limit) => {
    expect(suggestedSessionTarget(total)).toBe(target);
    expect(suggestedSessionLossLimit(total)).toBe(limit);
  });

  it.each([
    [100, 3, 33.33],
    [10, 4, 2.5],
    [0.05, 2, 0.03],
    [50, 0, 0],
  ])("shares %d over %d trades as %d each", (amount, count, share) => {
    expect(perTradeShare(amount, count)).toBe(share);
  });
});

describe("parseStakeBounds", () => {
  it.each([
    ["Please enter a stake amount higher than $1.00.", { min: 1 }],
    ["Stake must be HIGHER THAN 0.35", { min: 0.35 }],
    ["Enter an amount higher than$5", { min: 5 }],
    ["Enter an amount lower than $2000.00 for this contract.", { max: 2000 }],
    ["higher than $1.00 and lower than $2000.00", { min: 1 }],
    ["lower than $2000.00, higher than $1.00", { min: 1 }],
    ["higher than $1.00, then higher than $3.00", { min: 1 }],
    ["Amount must be higher than the minimum, lower than 50", { max: 50 }],
    ["Invalid stake", null],
    ["Stake is higher than allowed", null],
  ])("reads %j", (message, bounds) => {
    expect(parseStakeBounds(message)).toEqual(bounds);
  });
});

describe("withRetry", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("answers the first success without waiting", async () => {
    const wait = vi.fn(() => Promise.resolve());
    const operation = vi.fn(() => Promise.resolve("done"));
    await expect(withRetry(operation, { wait })).resolves.toBe("done");
    expect(operation).toHaveBeenCalledTimes(1);
    expect(wait).not.toHaveBeenCalled();
  });

  it("waits 2000 ms between failures and succeeds on the third try", async () => {
    vi.useFakeTimers();
    const operation = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(new Error("one"))
      .mockRejectedValueOnce(new Error("two"))
      .mockResolvedValueOnce("three");
    const result = withRetry(operation);
    await vi.advanceTimersByTimeAsync(0);
    expect(operation).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1999);
    expect(operation).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(operation).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2000);
    await expect(result).resolves.toBe("three");
    expect(operation).toHaveBeenCalledTimes(3);
  });

  it("fails with the last error after the last attempt, with no wait after it", async () => {
    const waits: number[] = [];
    let n = 0;
    const operation = () => Promise.reject(new Error(`failure ${++n}`));
    await expect(
      withRetry(operation, {
        attempts: 4,
        delayMs: 50,
        wait: (ms) => {
          waits.push(ms);
          return Promise.resolve();
        },
      }),
    ).rejects.toThrow("failure 4");
    expect(waits).toEqual([50, 50, 50]);
  });

  it("tries once when asked for one attempt", async () => {
    const operation = vi.fn(() => Promise.reject(new Error("no")));
    await expect(withRetry(operation, { attempts: 1, wait: () => Promise.resolve() })).rejects.toThrow("no");
    expect(operation).toHaveBeenCalledTimes(1);
  });
});
