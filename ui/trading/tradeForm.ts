// The form of the trade screen's "Place trades" panel as a reducer: what the user typed, the sizing
// worked out from it, and the rules that tie them together (automatic sizing, suggested session
// amounts, the loss limit cap, the advanced edits). The figures and texts shown from this state are
// in tradeFigures.ts and tradeTexts.ts.
import {
  dollarsPerPoint,
  sizeForLots,
  suggestedSessionLossLimit,
  suggestedSessionTarget,
  round2,
  type SizingResult,
  type SizingSuccess,
} from "./sizing";
import type { TradePrefs } from "./tradePrefs";

export type { TradePrefs };

export const DEFAULT_LOTS_TEXT = "0.10";
export const DEFAULT_COUNT_TEXT = "5";
export const LOT_PRESETS: readonly number[] = Object.freeze([0.1, 0.25, 0.5, 1]);
export const LOADING_MARKET_DATA = "Loading market data…";

/** Stake bounds of a market, learned from the broker's refusals. */
export interface LearnedBounds {
  min?: number;
  max?: number;
}

export interface TradeFormState {
  /** Last close the chart reported, and when it arrived (ms). */
  price: number | null;
  priceAt: number | null;
  /** The market's allowed multipliers, ascending; null until known. */
  multipliers: readonly number[] | null;
  /** The balance of the account in use. */
  balance: number;
  /** The selected market's learned stake bounds. */
  bounds: LearnedBounds;

  lotsText: string;
  countText: string;
  stake: number | null;
  stakeText: string;
  multiplier: number | null;
  /** The user typed a stake or picked a multiplier: automatic sizing stays off until lots are edited. */
  manualSizing: boolean;
  /** "Loading market data…" or a sizing refusal's message. */
  sizingProblem: string | null;

  targetText: string;
  limitText: string;
  /** Typed amounts are no longer replaced by suggestions. */
  targetTyped: boolean;
  limitTyped: boolean;
  noTarget: boolean;
  /** The total stake the loss limit was last lowered to; null once a later check finds no excess. */
  limitCappedAt: number | null;

  tpText: string;
  slText: string;
  /** The TP and SL texts are in points (true) or money (false). */
  pointsUnits: boolean;
  acknowledged: boolean;
}

export type TradeFormAction =
  | { type: "marketChanged"; prefs: Partial<TradePrefs> | null; bounds: LearnedBounds }
  | { type: "price"; price: number; at: number }
  | { type: "multipliers"; multipliers: readonly number[] }
  | { type: "balance"; balance: number }
  | { type: "bounds"; bounds: LearnedBounds }
  | { type: "lotsTyped"; text: string }
  | { type: "presetChosen"; lots: number }
  | { type: "countTyped"; text: string }
  | { type: "stakeTyped"; text: string }
  | { type: "multiplierChosen"; multiplier: number }
  | { type: "targetTyped"; text: string }
  | { type: "limitTyped"; text: string }
  | { type: "noTargetToggled"; checked: boolean }
  | { type: "tpTyped"; text: string }
  | { type: "slTyped"; text: string }
  | { type: "unitsToggled" }
  | { type: "acknowledgedToggled"; checked: boolean }
  /** A sizing worked out outside the form (after a stake bound was learned) replaces the current one. */
  | { type: "sizingApplied"; sizing: SizingSuccess };

/** An amount as typed; 0 when blank or not a number. */
export function amountOf(text: string): number {
  const value = Number(text.trim());
  return Number.isFinite(value) ? value : 0;
}

/** The number of trades as typed, as a whole number; 0 when not a number. */
export function countOf(text: string): number {
  const value = Number(text.trim());
  return Number.isFinite(value) ? Math.trunc(value) : 0;
}

/** The form of a market as it was stored (defaults for what is missing), before any market data. */
export function initialTradeForm(prefs: Partial<TradePrefs> | null = null, bounds: LearnedBounds = {}): TradeFormState {
  return {
    price: null,
    priceAt: null,
    multipliers: null,
    balance: 0,
    bounds,
    lotsText: prefs?.lots ?? DEFAULT_LOTS_TEXT,
    countText: prefs?.count ?? DEFAULT_COUNT_TEXT,
    stake: null,
    stakeText: "",
    multiplier: null,
    manualSizing: false,
    sizingProblem: null,
    targetText: prefs?.sessionTarget ?? "",
    limitText: prefs?.sessionLossLimit ?? "",
    targetTyped: prefs?.targetDirty ?? false,
    limitTyped: prefs?.limitDirty ?? false,
    noTarget: false,
    limitCappedAt: null,
    tpText: "",
    slText: "",
    pointsUnits: false,
    acknowledged: false,
  };
}

/** What to store for the selected market whenever the form changes. */
export function prefsOf(state: TradeFormState): TradePrefs {
  return {
    lots: state.lotsText,
    count: state.countText,
    sessionTarget: state.targetText,
    sessionLossLimit: state.limitText,
    targetDirty: state.targetTyped,
    limitDirty: state.limitTyped,
  };
}

/** Lots sizing of `lots` with the form's market data and the given bounds. */
export function sizeWith(state: TradeFormState, lots: number, bounds: LearnedBounds = state.bounds): SizingResult {
  return sizeForLots({
    lots,
    price: state.price ?? 0,
    allowedMultipliers: state.multipliers,
    tradeCount: countOf(state.countText),
    usableBalance: state.balance,
    minStake: bounds.min ?? 0,
    maxStake: bounds.max ?? Number.POSITIVE_INFINITY,
  });
}

function hasMarketData(state: TradeFormState): boolean {
  return state.price !== null && state.multipliers !== null && state.multipliers.length > 0;
}

function lotsFromStake(stake: number, multiplier: number, price: number): string {
  return ((stake * multiplier) / price).toFixed(2);
}

/** Dollars per point of the current sizing; 0 while a part is missing. */
export function currentDollarsPerPoint(state: TradeFormState): number {
  if (state.stake === null || state.multiplier === null || state.price === null) return 0;
  return dollarsPerPoint(state.stake, state.multiplier, state.price);
}

/** A TP or SL text carried over to the other units; blank and unreadable texts stay as they are. */
function convertUnits(text: string, toPoints: boolean, perPoint: number): string {
  if (text.trim() === "") return text;
  const value = Number(text.trim());
  if (!Number.isFinite(value)) return text;
  // Without dollars per point there is nothing to convert with; an empty field beats a made-up 0.
  if (!(perPoint > 0)) return "";
  return toPoints ? (value / perPoint).toFixed(1) : (value * perPoint).toFixed(2);
}

function applyAction(state: TradeFormState, action: TradeFormAction): TradeFormState {
  switch (action.type) {
    case "marketChanged":
      // The stake goes with the multiplier: the old market's stake must not be checked against
      // the new market's count and loss limit before the new market is sized.
      return { ...initialTradeForm(action.prefs, action.bounds), balance: state.balance };
    case "price":
      if (!Number.isFinite(action.price) || action.price <= 0) return state;
      return { ...state, price: action.price, priceAt: action.at };
    case "multipliers":
      return { ...state, multipliers: [...action.multipliers].sort((a, b) => a - b) };
    case "balance":
      return state.balance === action.balance ? state : { ...state, balance: action.balance };
    case "bounds":
      return { ...state, bounds: action.bounds };
    case "lotsTyped":
      return { ...state, lotsText: action.text, manualSizing: false };
    case "presetChosen":
      return { ...state, lotsText: action.lots.toFixed(2), manualSizing: false };
    case "countTyped":
      return { ...state, countText: action.text };
    case "stakeTyped": {
      const stake = amountOf(action.text);
      const { multiplier, price } = state;
      if (!(stake > 0) || multiplier === null || price === null) return { ...state, stakeText: action.text };
      return {
        ...state,
        stakeText: action.text,
        stake,
        manualSizing: true,
        sizingProblem: null,
        lotsText: lotsFromStake(stake, multiplier, price),
      };
    }
    case "multiplierChosen": {
      const { stake, price } = state;
      const chosen = { ...state, multiplier: action.multiplier, manualSizing: true };
      if (stake === null || !(stake > 0) || price === null) return chosen;
      return { ...chosen, sizingProblem: null, lotsText: lotsFromStake(stake, action.multiplier, price) };
    }
    case "targetTyped":
      return { ...state, targetText: action.text, targetTyped: true };
    case "limitTyped":
      return { ...state, limitText: action.text, limitTyped: true };
    case "noTargetToggled":
      return action.checked ? { ...state, noTarget: true, targetText: "", targetTyped: true } : { ...state, noTarget: false };
    case "tpTyped":
      return { ...state, tpText: action.text };
    case "slTyped":
      return { ...state, slText: action.text };
    case "unitsToggled": {
      const toPoints = !state.pointsUnits;
      const perPoint = currentDollarsPerPoint(state);
      return {
        ...state,
        pointsUnits: toPoints,
        tpText: convertUnits(state.tpText, toPoints, perPoint),
        slText: convertUnits(state.slText, toPoints, perPoint),
      };
    }
    case "acknowledgedToggled":
      return { ...state, acknowledged: action.checked };
    case "sizingApplied":
      return {
        ...state,
        stake: action.sizing.stake,
        multiplier: action.sizing.multiplier,
        stakeText: action.sizing.stake.toFixed(2),
        sizingProblem: null,
      };
  }
}

function automaticSizing(state: TradeFormState): TradeFormState {
  const lots = amountOf(state.lotsText);
  if (!(lots > 0) || !(countOf(state.countText) > 0)) return { ...state, sizingProblem: null };
  if (!hasMarketData(state)) return { ...state, sizingProblem: LOADING_MARKET_DATA };
  const sizing = sizeWith(state, lots);
  if (!sizing.ok) return { ...state, sizingProblem: sizing.message };
  return {
    ...state,
    stake: sizing.stake,
    multiplier: sizing.multiplier,
    stakeText: sizing.stake.toFixed(2),
    sizingProblem: null,
  };
}

function suggestSessionAmounts(state: TradeFormState): TradeFormState {
  if (state.targetTyped && state.limitTyped) return state;
  const sizing = sizeWith(state, amountOf(state.lotsText));
  if (!sizing.ok) return state;
  const totalStake = round2(sizing.stake * countOf(state.countText));
  return {
    ...state,
    targetText: state.targetTyped ? state.targetText : suggestedSessionTarget(totalStake).toFixed(2),
    limitText: state.limitTyped ? state.limitText : suggestedSessionLossLimit(totalStake).toFixed(2),
  };
}

function capLossLimit(state: TradeFormState): TradeFormState {
  const count = countOf(state.countText);
  // Without a stake or a count there is no total to cap at (a count field cleared to retype it
  // must not wipe the loss limit).
  if (state.stake === null || !(state.stake > 0) || !(count > 0)) return state;
  const totalStake = round2(state.stake * count);
  if (amountOf(state.limitText) > totalStake) {
    return { ...state, limitText: totalStake.toFixed(2), limitCappedAt: totalStake };
  }
  return state.limitCappedAt === null ? state : { ...state, limitCappedAt: null };
}

function sameList(a: readonly number[] | null, b: readonly number[] | null): boolean {
  if (a === b) return true;
  if (a === null || b === null || a.length !== b.length) return false;
  return a.every((value, i) => value === b[i]);
}

/** The follow-on rules, each run when what it depends on changed between `before` and `after`. */
function settle(before: TradeFormState, after: TradeFormState): TradeFormState {
  let state = after;
  const lotsOrCountChanged = before.lotsText !== after.lotsText || before.countText !== after.countText;
  const sizingInputsChanged =
    lotsOrCountChanged ||
    before.price !== after.price ||
    !sameList(before.multipliers, after.multipliers) ||
    before.balance !== after.balance ||
    before.bounds.min !== after.bounds.min ||
    before.bounds.max !== after.bounds.max ||
    before.manualSizing !== after.manualSizing;
  if (!state.manualSizing && sizingInputsChanged) state = automaticSizing(state);
  if (lotsOrCountChanged) state = suggestSessionAmounts(state);
  if (before.stake !== state.stake || before.countText !== state.countText) state = capLossLimit(state);
  return state;
}

/** The form after one user edit or one piece of market or account data. */
export function reduceTradeForm(state: TradeFormState, action: TradeFormAction): TradeFormState {
  const next = applyAction(state, action);
  return next === state ? state : settle(state, next);
}
