// The strategy parameter table as the Bots screen's start form uses it: for each strategy key the
// parameters in their order, with type, choices, smallest meant value, default and the words the
// form shows; and the reading of typed or catalogue values into numbers. The form imports the
// table only through this module, so that it can later come from the engine's own table unchanged.
import type { BotParams, ParamValue, StrategyType } from "./botTypes";

export type ParamType = "enum" | "float" | "int" | "symbol_list";

export interface ParamSpec {
  name: string;
  type: ParamType;
  /** The allowed texts of an "enum", the allowed market codes of a "symbol_list". */
  options?: readonly string[];
  /** The smallest value a number is meant to take. */
  min?: number;
  default: ParamValue;
  label: string;
  help: string;
}

const DIRECTIONS = ["auto", "up", "down"] as const;
const HUNTER_SYMBOLS = ["BOOM500", "BOOM1000", "CRASH500", "CRASH1000"] as const;

const SPECS: Record<StrategyType, readonly ParamSpec[]> = {
  rebound_planner: [
    {
      name: "direction",
      type: "enum",
      options: DIRECTIONS,
      default: "auto",
      label: "Direction",
      help: "Up buys, down sells, auto trades with the market's spikes.",
    },
    {
      name: "baseStake",
      type: "float",
      min: 0.01,
      default: 1,
      label: "Base stake",
      help: "Stake of the first trade of the ladder.",
    },
    { name: "multiplier", type: "int", min: 1, default: 300, label: "Multiplier", help: "Contract multiplier." },
    {
      name: "takeProfit",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Take profit",
      help: "Take profit of every trade, in money.",
    },
    { name: "stopLoss", type: "float", min: 0.01, default: 2, label: "Stop loss", help: "Stop loss of every trade, in money." },
    { name: "maxLevels", type: "int", min: 1, default: 4, label: "Ladder levels", help: "Highest level of the recovery ladder." },
    {
      name: "stakeMultiplier",
      type: "float",
      min: 1.01,
      default: 2.2,
      label: "Stake factor",
      help: "Stake factor from one ladder level to the next.",
    },
    {
      name: "cooldownAfterLosses",
      type: "int",
      min: 1,
      default: 3,
      label: "Losses before cooldown",
      help: "Losses in a row that start a cooldown.",
    },
    {
      name: "cooldownSeconds",
      type: "int",
      min: 0,
      default: 300,
      label: "Cooldown (s)",
      help: "Length of the cooldown in seconds.",
    },
  ],
  drift_follower: [
    {
      name: "direction",
      type: "enum",
      options: DIRECTIONS,
      default: "auto",
      label: "Direction",
      help: "Up buys, down sells, auto trades against the market's spikes (with the drift).",
    },
    { name: "stake", type: "float", min: 0.01, default: 2, label: "Stake", help: "Stake of every trade." },
    { name: "multiplier", type: "int", min: 1, default: 300, label: "Multiplier", help: "Contract multiplier." },
    {
      name: "takeProfit",
      type: "float",
      min: 0.01,
      default: 0.3,
      label: "Take profit",
      help: "Take profit of every trade, in money; trades have no stop loss.",
    },
    {
      name: "maxHoldSeconds",
      type: "int",
      min: 1,
      default: 180,
      label: "Longest hold (s)",
      help: "A trade still open after this long is closed.",
    },
    {
      name: "spikeThresholdPct",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Spike threshold (%)",
      help: "Tick-to-tick move, in percent, that counts as a spike.",
    },
    {
      name: "pauseAfterSpikeSeconds",
      type: "int",
      min: 0,
      default: 60,
      label: "Pause after a spike (s)",
      help: "Wait before the next entry after a spike.",
    },
  ],
  loss_shield: [
    {
      name: "dailyLossLimit",
      type: "float",
      min: 0.01,
      default: 20,
      label: "Daily loss limit",
      help: "Today's session loss at which new manual sessions are blocked.",
    },
    {
      name: "maxSessions",
      type: "int",
      min: 1,
      default: 6,
      label: "Sessions per day",
      help: "Number of today's sessions at which new manual sessions are blocked.",
    },
  ],
  setup_hunter_auto: [
    {
      name: "symbols",
      type: "symbol_list",
      options: HUNTER_SYMBOLS,
      default: HUNTER_SYMBOLS,
      label: "Watched markets",
      help: "Markets watched for setups.",
    },
    {
      name: "lots",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Lots",
      help: "Lot size; at start it becomes the stake and multiplier of every trade.",
    },
    {
      name: "rsiOversold",
      type: "float",
      min: 0,
      default: 30,
      label: "RSI oversold",
      help: "RSI trigger level on Boom markets.",
    },
    {
      name: "rsiOverbought",
      type: "float",
      min: 0,
      default: 70,
      label: "RSI overbought",
      help: "RSI trigger level on Crash markets.",
    },
    {
      name: "stopBufferPoints",
      type: "float",
      min: 0.01,
      default: 10,
      label: "Stop buffer (points)",
      help: "Stop distance beyond the trigger candle, in points of 0.001.",
    },
    {
      name: "targetRangeMultiple",
      type: "float",
      min: 0.01,
      default: 1.5,
      label: "Target (ranges)",
      help: "Target distance in average candle ranges.",
    },
    {
      name: "partialTargetFraction",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Partial target fraction",
      help: "Fraction of the target that must be reached within the review window.",
    },
    { name: "rangeLookback", type: "int", min: 1, default: 14, label: "Range lookback", help: "Candles in the average range." },
    {
      name: "granularitySeconds",
      type: "int",
      min: 1,
      default: 60,
      label: "Candle length (s)",
      help: "Candle length watched, in seconds.",
    },
  ],
};

function isStrategyType(key: string): key is StrategyType {
  return Object.prototype.hasOwnProperty.call(SPECS, key);
}

/** The parameters of a strategy key in table order; none for an unknown key. */
export function paramSpecs(strategyType: string): readonly ParamSpec[] {
  return isStrategyType(strategyType) ? SPECS[strategyType] : [];
}

/** A strategy's default parameter set, in table order. */
export function defaultParams(strategyType: string): BotParams {
  const out: Record<string, ParamValue> = {};
  for (const spec of paramSpecs(strategyType)) out[spec.name] = spec.default;
  return out;
}

type Read = { value: ParamValue } | { error: string };

function readNumber(spec: ParamSpec, raw: unknown): Read {
  const text = typeof raw === "number" ? String(raw) : typeof raw === "string" ? raw.trim() : "";
  // Plain decimals only: "1e3", "0x10" or "" are not what a trader types.
  if (!/^-?(\d+\.?\d*|\.\d+)$/.test(text)) return { error: "Enter a number" };
  const value = Number(text);
  if (!Number.isFinite(value)) return { error: "Enter a number" };
  if (spec.type === "int" && !Number.isInteger(value)) return { error: "Enter a whole number" };
  if (spec.min !== undefined && value < spec.min) return { error: `At least ${spec.min}` };
  return { value };
}

function readOne(spec: ParamSpec, raw: unknown): Read {
  if (spec.type === "float" || spec.type === "int") return readNumber(spec, raw);
  const options = spec.options ?? [];
  if (spec.type === "enum") {
    return typeof raw === "string" && options.includes(raw) ? { value: raw } : { error: `Choose one of ${options.join(", ")}` };
  }
  if (!Array.isArray(raw) || raw.some((code) => typeof code !== "string" || !options.includes(code))) {
    return { error: `Choose among ${options.join(", ")}` };
  }
  // Kept in the table's order, once each.
  const chosen = options.filter((code) => (raw as unknown[]).includes(code));
  return chosen.length > 0 ? { value: chosen } : { error: "Choose at least one market" };
}

/**
 * Reads raw values (typed texts or a catalogue entry's values) into the parameters of a strategy:
 * numbers as numbers, each checked against its type and smallest value. A missing value takes the
 * default; keys outside the table are dropped. `errors` names each parameter that cannot be used.
 */
export function readParams(
  strategyType: string,
  raw: Readonly<Record<string, unknown>> | null | undefined,
): { params: BotParams; errors: Readonly<Record<string, string>> } {
  const params: Record<string, ParamValue> = {};
  const errors: Record<string, string> = {};
  for (const spec of paramSpecs(strategyType)) {
    const given = raw?.[spec.name];
    const read = given === undefined || given === null ? { value: spec.default } : readOne(spec, given);
    if ("error" in read) errors[spec.name] = read.error;
    else params[spec.name] = read.value;
  }
  return { params, errors };
}
