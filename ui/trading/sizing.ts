// Lots sizing and the small money helpers every trading module shares. Users think in lots (1.00 lot
// is $1.00 per point of price movement); the broker wants a stake and a multiplier. `sizeForLots`
// turns one into the other, or into a refusal worded for the trade screen.

/**
 * Amounts arrive as binary floating point, so x × 100 can land a hair below a whole cent
 * (0.57 × 100 is 56.99999999999999). Snapping to a millionth of a cent before rounding keeps such
 * values on the cent they stand for, and nothing real sits that close to a boundary.
 */
function cents(x: number): number {
  return Math.round(x * 100 * 1e6) / 1e6;
}

/** The estimated broker commission as a fraction of the stake (simulated trades, planning figures). */
export const DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE = 0.0065;

/** Nearest cent. */
export function round2(x: number): number {
  return Math.round(cents(x)) / 100;
}

/** Down to the cent. */
export function floor2(x: number): number {
  return Math.floor(cents(x)) / 100;
}

/** Up to the cent. */
export function ceil2(x: number): number {
  return Math.ceil(cents(x)) / 100;
}

/** Money per point of price movement of a contract; 1.00 at 1.00 lot. */
export function dollarsPerPoint(stake: number, multiplier: number, price: number): number {
  return price > 0 ? (stake * multiplier) / price : 0;
}

export interface SizingInput {
  /** Lot size per trade. */
  lots: number;
  /** Current price of the symbol. */
  price: number;
  /** The broker's allowed multipliers for the symbol, in any order. */
  allowedMultipliers: readonly number[] | null | undefined;
  /** Number of trades that will be opened with this stake. */
  tradeCount: number;
  /** The account balance that may be committed. */
  usableBalance: number;
  /** Fraction of the balance the trades may use in the first search; default 0.9. */
  balanceUsageCap?: number;
  /** Smallest stake the broker accepts on this symbol; default 0. */
  minStake?: number;
  /** Largest stake the broker accepts on this symbol; default unbounded. */
  maxStake?: number;
}

export interface SizingSuccess {
  ok: true;
  stake: number;
  multiplier: number;
  lowestMultiplier: number;
  /** True when the lowest multiplier did not fit and a higher one was taken. */
  steppedUp: boolean;
  dollarsPerPoint: number;
  /** Points of adverse movement that use up the stake. */
  survivalPoints: number;
  /** Stake × trade count, to the cent. */
  totalExposure: number;
}

export type SizingRefusal =
  | { ok: false; error: "invalid_input"; message: string }
  | { ok: false; error: "below_min_stake"; message: string; minStake: number; minLots: number }
  | { ok: false; error: "insufficient_balance"; message: string; minBalanceNeeded: number; lots: number; tradeCount: number }
  | { ok: false; error: "above_max_stake"; message: string; maxStake: number; maxLots: number };

export type SizingResult = SizingSuccess | SizingRefusal;

export const DEFAULT_BALANCE_USAGE_CAP = 0.9;

type Search =
  { kind: "fit"; stake: number; multiplier: number; exposure: number } | { kind: "below_min_stake" } | { kind: "none" };

/** The lowest multiplier (of `ascending`) whose stake the broker accepts and the budget covers. */
function search(
  ascending: readonly number[],
  lots: number,
  price: number,
  tradeCount: number,
  budget: number,
  minStake: number,
  maxStake: number,
): Search {
  for (const multiplier of ascending) {
    const stake = floor2((lots * price) / multiplier);
    if (stake > maxStake) continue;
    const exposure = round2(stake * tradeCount);
    if (exposure > budget) continue;
    if (stake < minStake) return { kind: "below_min_stake" };
    return { kind: "fit", stake, multiplier, exposure };
  }
  return { kind: "none" };
}

function invalid(message: string): SizingRefusal {
  return { ok: false, error: "invalid_input", message };
}

/** One stake and multiplier for `lots`, or the reason there is none. */
export function sizeForLots(input: SizingInput): SizingResult {
  const { lots, price, tradeCount, usableBalance } = input;
  const cap = input.balanceUsageCap ?? DEFAULT_BALANCE_USAGE_CAP;
  const minStake = input.minStake ?? 0;
  const maxStake = input.maxStake ?? Number.POSITIVE_INFINITY;

  if (!(lots > 0)) return invalid("Lots must be greater than 0");
  if (!(price > 0)) return invalid("No live price yet");
  if (!(tradeCount > 0)) return invalid("Number of trades must be greater than 0");
  if (!input.allowedMultipliers || input.allowedMultipliers.length === 0) {
    return invalid("No multipliers available for this symbol");
  }

  const ascending = [...input.allowedMultipliers].sort((a, b) => a - b);
  const lowest = ascending[0] as number;
  const highest = ascending[ascending.length - 1] as number;

  let found = search(ascending, lots, price, tradeCount, usableBalance * cap, minStake, maxStake);
  if (found.kind === "below_min_stake") {
    found = search(ascending, lots, price, tradeCount, usableBalance, minStake, maxStake);
  }

  if (found.kind === "fit") {
    const perPoint = dollarsPerPoint(found.stake, found.multiplier, price);
    return {
      ok: true,
      stake: found.stake,
      multiplier: found.multiplier,
      lowestMultiplier: lowest,
      steppedUp: found.multiplier !== lowest,
      dollarsPerPoint: perPoint,
      survivalPoints: perPoint > 0 ? found.stake / perPoint : 0,
      totalExposure: found.exposure,
    };
  }

  if (found.kind === "below_min_stake") {
    const minLots = ceil2((minStake * lowest) / price);
    return {
      ok: false,
      error: "below_min_stake",
      minStake,
      minLots,
      message:
        `This lot size needs a stake of at least $${minStake.toFixed(2)} per trade on this symbol. ` +
        `Increase lots to at least ${minLots.toFixed(2)} or reduce the number of trades.`,
    };
  }

  // No balance would help when even the highest multiplier asks more than the broker takes per trade.
  if (floor2((lots * price) / highest) > maxStake) {
    const maxLots = floor2((maxStake * highest) / price);
    return {
      ok: false,
      error: "above_max_stake",
      maxStake,
      maxLots,
      message:
        `This lot size needs a stake above the broker's maximum of $${maxStake.toFixed(2)} per trade on this symbol. ` +
        `Reduce lots to at most ${maxLots.toFixed(2)}.`,
    };
  }

  const highestStake = floor2((lots * price) / highest);
  const minBalanceNeeded = ceil2((highestStake * tradeCount) / cap);
  return {
    ok: false,
    error: "insufficient_balance",
    minBalanceNeeded,
    lots,
    tradeCount,
    message: `Balance too low for ${lots} lots x ${tradeCount} trades - need at least $${minBalanceNeeded.toFixed(2)}`,
  };
}

/** A friendly amount near `amount`: steps of 0.5 below 20, 1 below 100, 5 from 100 up. */
export function niceRound(amount: number): number {
  if (!(amount > 0)) return 0;
  const step = amount < 20 ? 0.5 : amount < 100 ? 1 : 5;
  return round2(Math.round(amount / step) * step);
}

/** The session target offered for a batch whose stakes add up to `totalStake`. */
export function suggestedSessionTarget(totalStake: number): number {
  return niceRound(0.4 * totalStake);
}

/** The session loss limit offered for a batch; never more than the stakes themselves. */
export function suggestedSessionLossLimit(totalStake: number): number {
  return Math.min(niceRound(0.6 * totalStake), totalStake);
}

/** One trade's share of a session amount, to the cent; 0 for no trades. */
export function perTradeShare(amount: number, count: number): number {
  return count > 0 ? round2(amount / count) : 0;
}

export type StakeBounds = { min: number } | { max: number };

/** A bound as the broker states it: a number or a decimal text; null for anything else or a negative. */
function boundValue(value: unknown): number | null {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  return Number.isFinite(n) && n >= 0 ? n : null;
}

/**
 * The stake bounds of a proposal's `validation_params` (`stake.min`, `stake.max`, as numbers or
 * text); null when it states neither.
 */
export function stakeBoundsOf(validationParams: unknown): { min?: number; max?: number } | null {
  if (typeof validationParams !== "object" || validationParams === null) return null;
  const stake = (validationParams as { stake?: unknown }).stake;
  if (typeof stake !== "object" || stake === null) return null;
  const min = boundValue((stake as { min?: unknown }).min);
  const max = boundValue((stake as { max?: unknown }).max);
  const bounds: { min?: number; max?: number } = {};
  if (min !== null) bounds.min = min;
  if (max !== null && (min === null || max >= min)) bounds.max = max;
  return bounds.min === undefined && bounds.max === undefined ? null : bounds;
}

const AMOUNT_AFTER = (phrase: string) => new RegExp(`${phrase}\\s*\\$?(\\d+(?:\\.\\d+)?)`, "i");
const HIGHER_THAN = AMOUNT_AFTER("higher than");
const LOWER_THAN = AMOUNT_AFTER("lower than");

/** The stake bound a broker refusal names ("... higher than $1.00"), or null when it names none. */
export function parseStakeBounds(message: string): StakeBounds | null {
  const higher = HIGHER_THAN.exec(message);
  if (higher) return { min: Number(higher[1]) };
  const lower = LOWER_THAN.exec(message);
  if (lower) return { max: Number(lower[1]) };
  return null;
}

export interface RetryOptions {
  /** Tries in all, the first included; default 3. */
  attempts?: number;
  /** Pause after each failure but the last; default 2000 ms. */
  delayMs?: number;
  /** How to pause; tests pass their own. */
  wait?: (ms: number) => Promise<void>;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The first result of `operation` that succeeds; after the last failure, that failure. */
export async function withRetry<T>(operation: () => Promise<T>, options: RetryOptions = {}): Promise<T> {
  const { attempts = 3, delayMs = 2000, wait = sleep } = options;
  const tries = Math.max(1, Math.floor(attempts));
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await operation();
    } catch (error) {
      if (attempt >= tries) throw error;
      await wait(delayMs);
    }
  }
}
