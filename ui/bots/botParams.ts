// What each strategy's parameters are (name, type, options, minimum, default, and the label and help
// of the bot form), and the one converter every parameter set goes through before a bot or the store
// sees it: catalogue entries, stored configurations and form fields may carry numbers as text, and
// a bot computes with numbers only.
import type { BotParams, ParamValue, StrategyType } from "./botTypes";
import { STRATEGY_TYPES } from "./botTypes";

export type ParamType = "enum" | "float" | "int" | "symbol_list";

export interface ParamField {
  name: string;
  type: ParamType;
  /** The allowed texts of an enum, or the allowed codes of a symbol list. */
  options?: readonly string[];
  /** The smallest value a number may take. */
  min?: number;
  /** The largest value a number may take (the timing parameters: a day, whose milliseconds a timer can hold). */
  max?: number;
  default: ParamValue;
  label: string;
  help: string;
}

export const SETUP_HUNTER_SYMBOLS: readonly string[] = Object.freeze(["BOOM500", "BOOM1000", "CRASH500", "CRASH1000"]);

const DIRECTIONS: readonly string[] = Object.freeze(["auto", "up", "down"]);

/** The longest wait a timing parameter may ask for, in seconds: a day (86 400 000 ms, far below the 2^31 ms a timer holds). */
export const LONGEST_WAIT_SECONDS = 24 * 60 * 60;

const field = (s: ParamField): ParamField => Object.freeze(s);

/** Per strategy key, its parameters in form order; a new parameter set is the defaults in this order. */
export const PARAM_TABLE: Readonly<Record<StrategyType, readonly ParamField[]>> = Object.freeze({
  rebound_planner: Object.freeze([
    field({
      name: "direction",
      type: "enum",
      options: DIRECTIONS,
      default: "auto",
      label: "Direction",
      help: "Up buys, down sells, auto trades with the market's spikes.",
    }),
    field({ name: "baseStake", type: "float", min: 0.01, default: 1, label: "Base stake", help: "Stake at ladder level 0." }),
    field({ name: "multiplier", type: "int", min: 1, default: 300, label: "Multiplier", help: "Contract multiplier." }),
    field({
      name: "takeProfit",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Take profit",
      help: "Take profit of every trade, in money.",
    }),
    field({
      name: "stopLoss",
      type: "float",
      min: 0.01,
      default: 2,
      label: "Stop loss",
      help: "Stop loss of every trade, in money.",
    }),
    field({ name: "maxLevels", type: "int", min: 1, default: 4, label: "Ladder levels", help: "Highest ladder level." }),
    field({
      name: "stakeMultiplier",
      type: "float",
      min: 1.01,
      default: 2.2,
      label: "Stake factor",
      help: "Stake factor from one ladder level to the next.",
    }),
    field({
      name: "cooldownAfterLosses",
      type: "int",
      min: 1,
      default: 3,
      label: "Losses before cooldown",
      help: "Consecutive losses that start a cooldown.",
    }),
    field({
      name: "cooldownSeconds",
      type: "int",
      min: 0,
      max: LONGEST_WAIT_SECONDS,
      default: 300,
      label: "Cooldown (s)",
      help: "Length of the cooldown, in seconds (at most a day).",
    }),
  ]),
  drift_follower: Object.freeze([
    field({
      name: "direction",
      type: "enum",
      options: DIRECTIONS,
      default: "auto",
      label: "Direction",
      help: "Up buys, down sells, auto trades against the market's spikes (with the drift).",
    }),
    field({ name: "stake", type: "float", min: 0.01, default: 2, label: "Stake", help: "Stake of every trade." }),
    field({ name: "multiplier", type: "int", min: 1, default: 300, label: "Multiplier", help: "Contract multiplier." }),
    field({
      name: "takeProfit",
      type: "float",
      min: 0.01,
      default: 0.3,
      label: "Take profit",
      help: "Take profit of every trade, in money; trades have no stop loss.",
    }),
    field({
      name: "maxHoldSeconds",
      type: "int",
      min: 1,
      max: LONGEST_WAIT_SECONDS,
      default: 180,
      label: "Max hold (s)",
      help: "A trade still open after this many seconds is closed (at most a day).",
    }),
    field({
      name: "spikeThresholdPct",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Spike threshold (%)",
      help: "Tick-to-tick move, in percent, that counts as a spike.",
    }),
    field({
      name: "pauseAfterSpikeSeconds",
      type: "int",
      min: 0,
      max: LONGEST_WAIT_SECONDS,
      default: 60,
      label: "Pause after spike (s)",
      help: "Wait before the next entry after a spike, in seconds (at most a day).",
    }),
  ]),
  loss_shield: Object.freeze([
    field({
      name: "dailyLossLimit",
      type: "float",
      min: 0.01,
      default: 20,
      label: "Daily loss limit",
      help: "Today's session loss at which new manual sessions are blocked.",
    }),
    field({
      name: "maxSessions",
      type: "int",
      min: 1,
      default: 6,
      label: "Max sessions",
      help: "Number of today's sessions at which new manual sessions are blocked.",
    }),
  ]),
  setup_hunter_auto: Object.freeze([
    field({
      name: "symbols",
      type: "symbol_list",
      options: SETUP_HUNTER_SYMBOLS,
      default: SETUP_HUNTER_SYMBOLS,
      label: "Markets",
      help: "Markets watched for setups.",
    }),
    field({
      name: "lots",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Lots",
      help: "Lot size; at start it becomes the stake and multiplier of every trade.",
    }),
    field({
      name: "rsiOversold",
      type: "float",
      min: 0,
      default: 30,
      label: "RSI oversold",
      help: "RSI trigger level on Boom markets.",
    }),
    field({
      name: "rsiOverbought",
      type: "float",
      min: 0,
      default: 70,
      label: "RSI overbought",
      help: "RSI trigger level on Crash markets.",
    }),
    field({
      name: "stopBufferPoints",
      type: "float",
      min: 0.01,
      default: 10,
      label: "Stop buffer (points)",
      help: "Stop distance beyond the trigger candle, in points of 0.001.",
    }),
    field({
      name: "targetRangeMultiple",
      type: "float",
      min: 0.01,
      default: 1.5,
      label: "Target (ranges)",
      help: "Target distance in average candle ranges.",
    }),
    field({
      name: "partialTargetFraction",
      type: "float",
      min: 0.01,
      default: 0.5,
      label: "Partial target",
      help: "Fraction of the target that must be reached within the review window.",
    }),
    field({
      name: "rangeLookback",
      type: "int",
      min: 1,
      default: 14,
      label: "Range lookback",
      help: "Candles in the average range.",
    }),
    field({
      name: "granularitySeconds",
      type: "int",
      min: 1,
      max: LONGEST_WAIT_SECONDS,
      default: 60,
      label: "Candle length (s)",
      help: "Candle length watched, in seconds (at most a day).",
    }),
  ]),
});

export function isStrategyType(key: string): key is StrategyType {
  return (STRATEGY_TYPES as readonly string[]).includes(key);
}

/** The key's parameters in table order; none for a key the engine cannot run. */
export function paramFields(strategyType: string): readonly ParamField[] {
  return isStrategyType(strategyType) ? PARAM_TABLE[strategyType] : [];
}

function copyValue(value: ParamValue): ParamValue {
  return Array.isArray(value) ? [...(value as readonly string[])] : value;
}

/** The key's defaults, in table order. */
/** A numeric parameter's default in the table; 0 for a name the key does not list as a number. */
export function defaultNumber(strategyType: StrategyType, name: string): number {
  const value = PARAM_TABLE[strategyType].find((p) => p.name === name)?.default;
  return typeof value === "number" ? value : 0;
}

export function defaultParams(strategyType: string): BotParams {
  return Object.fromEntries(paramFields(strategyType).map((p) => [p.name, copyValue(p.default)]));
}

export interface ReadParams {
  /** Every parameter of the key, converted; a parameter in `errors` holds its default here. */
  params: BotParams;
  /** Messages by parameter name, for the form; empty when every value is usable. */
  errors: Record<string, string>;
}

type Converted = { value: ParamValue } | { error: string };

/** Numbers as they are, decimal text converted; anything else none. */
export function toNumber(raw: unknown): number | undefined {
  if (typeof raw === "number") return Number.isFinite(raw) ? raw : undefined;
  if (typeof raw !== "string" || raw.trim() === "") return undefined;
  const n = Number(raw.trim());
  return Number.isFinite(n) ? n : undefined;
}

function convertNumber(p: ParamField, raw: unknown): Converted {
  const n = toNumber(raw);
  if (n === undefined) return { error: "Must be a number" };
  if (p.type === "int" && !Number.isInteger(n)) return { error: "Must be a whole number" };
  if (p.min !== undefined && n < p.min) return { error: `Must be at least ${p.min}` };
  if (p.max !== undefined && n > p.max) return { error: `Must be at most ${p.max}` };
  return { value: n };
}

function convertEnum(p: ParamField, raw: unknown): Converted {
  const options = p.options ?? [];
  const text = typeof raw === "string" ? raw.trim() : undefined;
  return text !== undefined && options.includes(text) ? { value: text } : { error: `Must be one of ${options.join(", ")}` };
}

/** A list of codes, or text of codes separated by commas or blanks. */
function codesOf(raw: unknown): string[] | undefined {
  if (typeof raw === "string") return raw.split(/[\s,]+/).filter((code) => code !== "");
  if (Array.isArray(raw) && raw.every((code) => typeof code === "string")) return raw.map((code: string) => code.trim());
  return undefined;
}

function convertSymbols(p: ParamField, raw: unknown): Converted {
  const codes = codesOf(raw);
  if (codes === undefined) return { error: "Must be a list of markets" };
  const known = p.options ?? [];
  const unknown = codes.filter((code) => !known.includes(code));
  if (unknown.length > 0) return { error: `Unknown market: ${unknown.join(", ")}` };
  if (codes.length === 0) return { error: "Choose at least one market" };
  return { value: [...new Set(codes)] };
}

function convert(p: ParamField, raw: unknown): Converted {
  switch (p.type) {
    case "float":
    case "int":
      return convertNumber(p, raw);
    case "enum":
      return convertEnum(p, raw);
    case "symbol_list":
      return convertSymbols(p, raw);
  }
}

const isMissing = (raw: unknown): boolean => raw === undefined || raw === null || raw === "";

/**
 * Converts a parameter set of the key: missing parameters take their defaults, numbers and numeric
 * text become numbers, enums one of their options, symbol lists known codes. A value that cannot be
 * used (not a number, not whole, outside its bounds, not an option) is reported in `errors` and the
 * default takes its place, so `params` always holds values a bot can run with. Keys the table does
 * not name are kept when they are numbers (a catalogue entry may carry a fallback stake), else dropped.
 */
export function readParams(strategyType: string, raw: Record<string, unknown> | null): ReadParams {
  // Anything but a plain object of values (a list, say) carries no parameters.
  const given: Record<string, unknown> = raw !== null && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  const fields = paramFields(strategyType);
  const params: [string, ParamValue][] = [];
  const errors: Record<string, string> = {};
  for (const p of fields) {
    const value = Object.hasOwn(given, p.name) ? given[p.name] : undefined;
    const converted = isMissing(value) ? { value: p.default } : convert(p, value);
    if ("error" in converted) errors[p.name] = converted.error;
    params.push([p.name, copyValue("error" in converted ? p.default : converted.value)]);
  }
  for (const [name, value] of Object.entries(given)) {
    const n = toNumber(value);
    if (n !== undefined && !fields.some((p) => p.name === name)) params.push([name, n]);
  }
  // fromEntries defines own properties, so a "__proto__" key stays an ordinary entry.
  return { params: Object.fromEntries(params), errors };
}
