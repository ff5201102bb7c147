// The figures the "Place trades" panel shows from the form, whether placing is allowed, the checks
// made when a buy or sell button is pressed, and the batch order built for a side.
//
// Simulated users (vendor role "demo") place their trades without a per-trade stop loss: the
// simulated engine only closes a manual trade at its take profit, when the session target or loss
// limit closes the batch, or when the trade has lost its whole stake. So for them no stop loss is
// derived, overridden or sent, a trade's maximum loss is its stake, and the room is counted from
// the stake; the panel says so instead of showing a stop loss that would never fire.
import type { Market } from "../broker/constants";
import type { SimWallet } from "../vendor/apiTypes";
import { formatMoney } from "./money";
import {
  DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE,
  dollarsPerPoint,
  floor2,
  round2,
  parseStakeBounds,
  type SizingResult,
} from "./sizing";
import type { SpikeGapEstimate } from "./spikeGap";
import {
  LOT_PRESETS,
  LOADING_MARKET_DATA,
  amountOf,
  countOf,
  currentDollarsPerPoint,
  sizeWith,
  type LearnedBounds,
  type TradeFormState,
} from "./tradeForm";
import type { SessionOrder } from "./manualSessionTypes";
import type { Side } from "./types";

/** The smallest per-trade stop loss the broker takes. */
export const MIN_STOP_LOSS = 0.01;
/** Two amounts closer than this are the same for the mismatch warnings. */
const MISMATCH_TOLERANCE = 0.01;

export interface TradeFormFlags {
  /** The user's advanced mode: stake, multiplier, per-trade overrides and "no target". */
  advanced: boolean;
  /** A vendor "demo" user, trading on the simulated market. */
  simulated: boolean;
}

export interface TradeFigures {
  lots: number;
  /** Number of trades. */
  count: number;
  /** Stake per trade; 0 while unknown. */
  stake: number;
  multiplier: number | null;
  /** Profit per point of one trade; 0 while the stake, multiplier or price is missing. */
  dollarsPerPoint: number;
  target: number;
  limit: number;
  /** Per-trade take profit in money, or null. */
  tpEach: number | null;
  /** Per-trade stop loss typed by the user, in money, or null (always null for simulated users). */
  slOverride: number | null;
  /** False for simulated users: no per-trade stop loss is applied to their trades. */
  stopLossApplies: boolean;
  /** Loss limit ÷ trades, down to the cent; 0 for simulated users. */
  derivedStopLoss: number;
  derivedStopLossValid: boolean;
  /** The stop loss each trade will carry, or null. */
  effectiveStopLoss: number | null;
  maxLossPerTrade: number;
  /** "stops at $4.00 of $10.00 stake" */
  maxLossExplanation: string;
  totalAtRisk: number;
  profitPerPointTotal: number;
  /** Points of adverse movement before a trade closes, or null without dollars per point. */
  room: number | null;
  roomTooltip: string;
  /** The room is shorter than the market's usual gap between spikes. */
  roomWarning: boolean;
  gap: SpikeGapEstimate | null;
  /** Simulated users: the estimated broker fee per trade; null otherwise. */
  entryCost: number | null;
  needsAcknowledgement: boolean;
  /** The stop loss override's error text, or null. */
  overrideError: string | null;
  /** Amber hints in the order they are shown. */
  warnings: string[];
  /** Shown in red after the warnings. */
  sizingProblem: string | null;
}

/** A per-trade TP or SL text as money: its number when above 0, times dollars per point in points units; else null. */
function overrideAmount(text: string, pointsUnits: boolean, perPoint: number): number | null {
  if (text.trim() === "") return null;
  const value = Number(text.trim());
  if (!Number.isFinite(value) || value <= 0) return null;
  const money = pointsUnits ? value * perPoint : value;
  return money > 0 ? money : null;
}

function validStopLoss(amount: number, stake: number): boolean {
  return amount >= MIN_STOP_LOSS && amount < stake;
}

/** Total risked by `count` trades each losing at most `perTrade`, the session limit cutting it short. */
function riskOf(perTrade: number, count: number, limit: number): number {
  const all = round2(perTrade * count);
  return limit > 0 ? Math.min(all, limit) : all;
}

function differs(a: number, b: number): boolean {
  return Math.abs(a - b) > MISMATCH_TOLERANCE;
}

export function deriveTradeForm(state: TradeFormState, flags: TradeFormFlags, gap: SpikeGapEstimate | null = null): TradeFigures {
  const lots = amountOf(state.lotsText);
  const count = countOf(state.countText);
  const stake = state.stake !== null && state.stake > 0 ? state.stake : 0;
  const perPoint = currentDollarsPerPoint(state);
  const target = amountOf(state.targetText);
  const limit = amountOf(state.limitText);
  const stopLossApplies = !flags.simulated;

  // The overrides are advanced-mode fields: with advanced mode off they are hidden, so they count for nothing.
  const tpEach = flags.advanced ? overrideAmount(state.tpText, state.pointsUnits, perPoint) : null;
  const slOverride = flags.advanced && stopLossApplies ? overrideAmount(state.slText, state.pointsUnits, perPoint) : null;

  // Down to the cent: rounding up would let the batch lose more than the limit the user set.
  const derivedStopLoss = stopLossApplies ? floor2(limit / (count > 0 ? count : 1)) : 0;
  const derivedStopLossValid = stopLossApplies && validStopLoss(derivedStopLoss, stake);
  const overrideValid = slOverride !== null && validStopLoss(slOverride, stake);

  let effectiveStopLoss: number | null = null;
  if (slOverride !== null) effectiveStopLoss = overrideValid ? slOverride : null;
  else if (derivedStopLossValid) effectiveStopLoss = derivedStopLoss;

  const maxLossPerTrade = effectiveStopLoss ?? stake;
  let maxLossExplanation: string;
  if (!stopLossApplies) maxLossExplanation = "full stake - simulated trades run without a per-trade stop loss";
  else if (effectiveStopLoss !== null) {
    maxLossExplanation = `stops at ${formatMoney(effectiveStopLoss)} of ${formatMoney(stake)} stake`;
  } else maxLossExplanation = "full stake (no valid stop loss set)";

  const room = perPoint > 0 ? maxLossPerTrade / perPoint : null;

  const overrideError =
    slOverride !== null && !overrideValid && slOverride >= stake
      ? `Stop loss override must be less than the stake (${formatMoney(stake)}) - it can never fire before the contract's own cap does.`
      : null;

  const warnings: string[] = [];
  if (tpEach !== null && target > 0 && differs(tpEach * count, target)) {
    warnings.push(
      `Your per-trade take profits total ${formatMoney(tpEach * count)} but the session stops at ${formatMoney(target)} - ` +
        "trades will close before reaching individual take profits.",
    );
  }
  if (slOverride !== null && differs(slOverride * count, limit)) {
    warnings.push(
      `Your per-trade stop losses total ${formatMoney(slOverride * count)} but the session loss limit is ${formatMoney(limit)} - ` +
        "whichever is hit first closes everything.",
    );
  }
  if (state.limitCappedAt !== null) {
    warnings.push(`A session can't lose more than what's staked - loss limit capped at ${formatMoney(state.limitCappedAt)}.`);
  }
  if (
    stopLossApplies &&
    limit > 0 &&
    count > 0 &&
    slOverride === null &&
    derivedStopLoss < stake &&
    derivedStopLoss < MIN_STOP_LOSS
  ) {
    warnings.push(
      `Loss limit too tight for ${lots.toFixed(2)} lots x ${count} trades - minimum effective limit is ` +
        `${formatMoney(round2(MIN_STOP_LOSS * count))}. Raise the limit or reduce size.`,
    );
  }
  if (overrideError !== null) warnings.push(overrideError);

  return {
    lots,
    count,
    stake,
    multiplier: state.multiplier,
    dollarsPerPoint: perPoint,
    target,
    limit,
    tpEach,
    slOverride,
    stopLossApplies,
    derivedStopLoss,
    derivedStopLossValid,
    effectiveStopLoss,
    maxLossPerTrade,
    maxLossExplanation,
    totalAtRisk: riskOf(maxLossPerTrade, count, limit),
    profitPerPointTotal: perPoint * count,
    room,
    roomTooltip: effectiveStopLoss !== null ? "based on your stop loss" : "based on stake",
    roomWarning: gap !== null && room !== null && room < gap.points,
    gap,
    entryCost: flags.simulated ? round2(stake * DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE) : null,
    // Asked of live traders only: a simulated trade never carries a stop loss, so there is nothing to set instead.
    needsAcknowledgement: flags.advanced && stopLossApplies && count > 1 && effectiveStopLoss === null,
    overrideError,
    warnings,
    sizingProblem: state.sizingProblem,
  };
}

/** A Loss Shield that refuses new manual sessions; `reason` is its `blockedReason`. */
export interface LossShieldBlock {
  reason: string | null;
}

/** The block of the active bot, when it is a Loss Shield that is not stopped and is blocked. */
export function lossShieldBlock(
  bot: { strategyType: string; state: string; blocked?: boolean; blockedReason?: string | null } | null | undefined,
): LossShieldBlock | null {
  if (!bot || bot.strategyType !== "loss_shield" || bot.state === "stopped" || !bot.blocked) return null;
  return { reason: bot.blockedReason ? bot.blockedReason : null };
}

/** What the screen knows beyond the form when a batch is about to start. */
export interface PlacingContext {
  market: Market;
  /** The connection state is "offline". */
  offline: boolean;
  /** A batch is being placed on any market. */
  placing: boolean;
  /** A preview is in flight. */
  validating: boolean;
  /** The market has a live trade. */
  liveTradeOnMarket: boolean;
  untradable: boolean;
  lossShield: LossShieldBlock | null;
}

export type NoticeKind = "info" | "good" | "bad";

export interface Notice {
  message: string;
  kind: NoticeKind;
}

function sizingNotReady(state: TradeFormState, figures: TradeFigures): string | null {
  if (state.sizingProblem !== null) return state.sizingProblem;
  if (!(figures.lots > 0) || !(figures.stake > 0) || figures.multiplier === null) return "Enter a valid lots amount";
  if (!(figures.count > 0)) return "Number of trades must be greater than 0";
  return null;
}

/**
 * Why a batch cannot start now, as the notification a press of buy or sell gives; null when it can.
 * The buttons are enabled exactly when this is null.
 */
export function placingBlock(state: TradeFormState, figures: TradeFigures, context: PlacingContext): Notice | null {
  const { market } = context;
  if (context.offline) return { message: "Unavailable offline", kind: "bad" };
  if (context.lossShield !== null) {
    return { message: context.lossShield.reason ?? "Loss Shield has blocked new trades", kind: "bad" };
  }
  if (context.untradable) return { message: `Trading is not offered for ${market.label} on your account`, kind: "bad" };
  if (context.placing || context.validating || context.liveTradeOnMarket) {
    return { message: `A session is already running on ${market.label}`, kind: "info" };
  }
  const sizing = sizingNotReady(state, figures);
  if (sizing !== null) return { message: sizing, kind: "bad" };
  if (!(figures.limit > 0) || !(state.noTarget || figures.target > 0)) {
    return { message: "Enter a session profit target and loss limit", kind: "bad" };
  }
  if (figures.overrideError !== null) return { message: figures.overrideError, kind: "bad" };
  if (figures.needsAcknowledgement && !state.acknowledged) {
    return { message: "Acknowledge the full-stake risk checkbox before placing", kind: "bad" };
  }
  return null;
}

export function canPlace(state: TradeFormState, figures: TradeFigures, context: PlacingContext): boolean {
  return placingBlock(state, figures, context) === null;
}

/** The batch a buy or sell button starts: the order the session controller places. */
export type BatchOrder = SessionOrder;

export interface OrderContext {
  market: Market;
  side: Side;
  /** The account currency; "USD" when unknown. */
  currency: string;
  /** The broker account in use is a virtual (demo) one. */
  brokerVirtual: boolean;
}

/**
 * The batch for a side, with the current stake and multiplier or, after a stake bound was learned,
 * the re-sized ones. The stop loss is checked against the stake the order carries.
 */
export function buildOrder(
  state: TradeFormState,
  flags: TradeFormFlags,
  context: OrderContext,
  sizing: { stake: number; multiplier: number } | null = null,
): BatchOrder {
  const figures = deriveTradeForm(state, flags);
  const stake = sizing?.stake ?? figures.stake;
  const multiplier = sizing?.multiplier ?? state.multiplier ?? 0;
  const { count, limit } = figures;

  let sl: number | null = null;
  if (figures.stopLossApplies) {
    // An override outside 0.01 .. stake is not sent: the panel shows such a trade as unprotected.
    if (figures.slOverride !== null) sl = validStopLoss(figures.slOverride, stake) ? figures.slOverride : null;
    else if (validStopLoss(figures.derivedStopLoss, stake)) sl = figures.derivedStopLoss;
    if (sl === null && flags.advanced && count > 1 && state.acknowledged) sl = stake;
  }

  const order: BatchOrder = {
    side: context.side,
    symbolCode: context.market.code,
    symbolLabel: context.market.label,
    currency: context.currency,
    stake,
    multiplier,
    count,
    sl,
    tp: figures.tpEach,
    sessionTarget: state.noTarget ? 0 : figures.target,
    sessionLossLimit: limit,
    dollarsPerPointTotal: dollarsPerPoint(stake, multiplier, state.price ?? 0) * count,
    totalAtRisk: riskOf(sl ?? stake, count, limit),
  };
  if (flags.simulated) order.wallet = (context.brokerVirtual ? "demo" : "real") satisfies SimWallet;
  return order;
}

/** A real-money batch is confirmed first: live users on a broker account that is not virtual. */
export function needsConfirmation(flags: TradeFormFlags, brokerVirtual: boolean): boolean {
  return !flags.simulated && !brokerVirtual;
}

/**
 * The bounds after a broker refusal: the one its message names merged into what was known, or
 * null when it names none.
 */
export function learnStakeBound(bounds: LearnedBounds, message: string): LearnedBounds | null {
  const bound = parseStakeBounds(message);
  return bound === null ? null : { ...bounds, ...bound };
}

/** The sizing again with newly learned bounds, whether the form sizes automatically or not. */
export function resizeWithBounds(state: TradeFormState, bounds: LearnedBounds): SizingResult {
  return sizeWith(state, amountOf(state.lotsText), bounds);
}

/** What a failed preview notifies: a simulated price failure as it stands, anything else prefixed. */
export function previewFailureMessage(error: unknown): string {
  const record =
    typeof error === "object" && error !== null ? (error as { message?: unknown; isMarketDataError?: unknown }) : null;
  const message = typeof record?.message === "string" ? record.message : "";
  if (record?.isMarketDataError === true) return message;
  return `Could not validate trade: ${message !== "" ? message : "unknown error"}`;
}

export interface PresetButton {
  lots: number;
  label: string;
  disabled: boolean;
  /** Why it is disabled, or null. */
  tooltip: string | null;
}

/** The lot presets, each disabled with the reason when that lot size cannot be sized with the current data. */
export function presetButtons(state: TradeFormState): PresetButton[] {
  return LOT_PRESETS.map((lots) => {
    const label = lots.toFixed(2);
    if (state.price === null || state.multipliers === null || state.multipliers.length === 0) {
      return { lots, label, disabled: true, tooltip: LOADING_MARKET_DATA };
    }
    const sizing = sizeWith(state, lots);
    return sizing.ok ? { lots, label, disabled: false, tooltip: null } : { lots, label, disabled: true, tooltip: sizing.message };
  });
}
