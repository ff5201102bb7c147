// The words of the "Place trades" panel and its confirmation dialog, built from the form's figures
// and the batch order.
import type { Market } from "../broker/constants";
import { formatFixed, formatPrice } from "../shell/format";
import { maskLoginId } from "../shell/maskLoginId";
import { formatMoney } from "./money";
import type { BatchOrder, TradeFigures } from "./tradeFigures";
import type { TradeFormState } from "./tradeForm";
import type { Side } from "./types";

/** Amounts of the sizing breakdown: exactly two decimals, grouped like every other figure. */
function twoDecimals(amount: number): string {
  return formatFixed(amount, 2);
}

export function sideButtonLabel(side: Side, count: number): string {
  return `${side} ×${count}`;
}

export const OFFLINE_BUTTON_TOOLTIP = "Unavailable offline";

export function summaryLine(figures: TradeFigures, noTarget: boolean): string {
  return (
    `Placing ${figures.count} trades risking ${formatMoney(figures.totalAtRisk)} total. ` +
    `Session ends automatically at +${formatMoney(figures.target)} profit${noTarget ? " (no target set)" : ""} ` +
    `or -${formatMoney(figures.limit)} loss.`
  );
}

export function acknowledgementLabel(count: number): string {
  return `No valid per-trade stop loss is set for ${count} trades - I understand each trade can lose its full stake if I disconnect.`;
}

export function untradableText(market: Market): string {
  return `Trading is not offered for ${market.label} on your account — pricing works, but Deriv rejects the buy.`;
}

export function lossShieldText(reason: string | null): string {
  return reason ?? "Loss Shield has blocked new trades.";
}

/** Which money the trades use, as the account badge beside the order controls shows it. */
export type HintAccount = "real" | "virtual" | "simulated";

const ACCOUNT_HINT: Record<HintAccount, string> = {
  real: " You are on a REAL account — real money.",
  virtual: " You are on a demo account.",
  // A demo-role user trades on the simulated market whichever broker account is in use.
  simulated: " You are on a simulated account — no money at Deriv is used.",
};

/** The hint under the buttons; its last sentence says what the account badge says. */
export function closingHint(account: HintAccount): string {
  return (
    "All trades on a symbol close automatically when its combined profit reaches the session target or loss hits the limit. " +
    'You can switch charts freely while trades are running — symbols with an open session are marked "Active" above.' +
    ACCOUNT_HINT[account]
  );
}

export function unitsButtonLabel(pointsUnits: boolean): string {
  return pointsUnits ? "Points" : "Currency";
}

export function stakeLabel(currency: string): string {
  return `Stake per trade (${currency})`;
}

export function multiplierOptionLabel(multiplier: number): string {
  return `×${multiplier}`;
}

export const TAKE_PROFIT_PLACEHOLDER = "No limit - winners run";

/** The stop loss field's placeholder; simulated users are told that no stop loss is applied. */
export function stopLossPlaceholder(figures: TradeFigures): string {
  return figures.stopLossApplies ? `Auto: ${formatMoney(figures.derivedStopLoss)}` : "None - not used on simulated trades";
}

/**
 * Shown in place of the stop loss field for simulated users, whose trades carry no stop loss; null
 * for everybody else.
 */
export function stopLossNote(figures: TradeFigures): string | null {
  if (figures.stopLossApplies) return null;
  return (
    "Simulated trades run without a per-trade stop loss: each one closes at its take profit, when the session " +
    "target or loss limit closes the batch, or when its whole stake is lost."
  );
}

/** The other units' value under a filled TP or SL field: "≈ $2.00" in points units, "≈ 10.0 pts" in money units. */
export function overrideHint(text: string, pointsUnits: boolean, perPoint: number): string | null {
  if (text.trim() === "" || !(perPoint > 0)) return null;
  const value = Number(text.trim());
  if (!Number.isFinite(value) || value <= 0) return null;
  return pointsUnits ? `≈ ${formatMoney(value * perPoint)}` : `≈ ${(value / perPoint).toFixed(1)} pts`;
}

export interface InfoStrip {
  profitPerPoint: string;
  /** Simulated users only. */
  entryCost: string | null;
  maxLoss: string;
  totalAtRisk: string;
  /** "~250 pts · recent avg gap ~180 pts (estimate)", or null without dollars per point. */
  room: string | null;
}

export const ENTRY_COST_LABEL = "Entry cost (Deriv fee, estimate)";
export const ENTRY_COST_TOOLTIP =
  "Deriv charges its own commission on every multiplier contract. It is fetched live when a trade is placed, " +
  "so every simulated trade opens at a small loss. This figure is an estimate for planning.";

export function infoStrip(figures: TradeFigures): InfoStrip {
  let room: string | null = null;
  if (figures.room !== null) {
    room = `~${Math.round(figures.room)} pts`;
    if (figures.gap !== null) {
      room += ` · recent avg gap ~${Math.round(figures.gap.points)} pts${figures.gap.estimate ? " (estimate)" : ""}`;
    }
  }
  return {
    profitPerPoint: `${formatMoney(figures.profitPerPointTotal)} total · ${formatMoney(figures.dollarsPerPoint)}/trade`,
    entryCost: figures.entryCost === null ? null : `~${formatMoney(figures.entryCost)}/trade`,
    maxLoss: `${formatMoney(figures.maxLossPerTrade)} (${figures.maxLossExplanation})`,
    totalAtRisk: formatMoney(figures.totalAtRisk),
    room,
  };
}

export const BREAKDOWN_NOTE =
  "Your lot size determines the stake automatically so that 1.00 lot always equals $1.00 per point, matching MT5.";

/** The lines of "How was this calculated?"; null until a price and a multiplier are known ("Loading market data…"). */
export function breakdownLines(state: TradeFormState, figures: TradeFigures, market: Market): string[] | null {
  const { price, multiplier, multipliers } = state;
  if (price === null || multiplier === null) return null;
  const { lots, count, stake, dollarsPerPoint: perPoint, limit } = figures;
  const notional = lots * price;
  const lowest = multipliers !== null && multipliers.length > 0 ? Math.min(...multipliers) : multiplier;
  const lines = [
    `${lots.toFixed(2)} lots × ${formatPrice(price)} = ${twoDecimals(notional)} notional`,
    `Multiplier chosen = lowest allowed on ${market.label} that fits your balance → ×${multiplier}` +
      (multiplier !== lowest ? ` (stepped up from ×${lowest} to fit your balance)` : ""),
    `Stake = notional / multiplier = ${twoDecimals(notional)} / ${multiplier} = ${twoDecimals(stake)} per trade`,
    `Profit per point = stake × multiplier / price = ${twoDecimals(perPoint)} per point per trade ` +
      `(${twoDecimals(perPoint * count)} across ${count} trade${count === 1 ? "" : "s"})`,
  ];
  if (limit > 0) {
    lines.push(
      figures.stopLossApplies
        ? `Per-trade stop loss = loss limit / trades = ${twoDecimals(limit)} / ${count} = ${twoDecimals(figures.derivedStopLoss)}` +
            ` - each trade closes at this loss, before its ${twoDecimals(stake)} stake is consumed`
        : `Per-trade stop loss: none on simulated trades - each trade runs until the session loss limit of ${twoDecimals(limit)}` +
            ` closes the batch, or until its ${twoDecimals(stake)} stake is consumed`,
    );
  }
  if (figures.room !== null) {
    lines.push(
      `Room = effective closing threshold / profit per point = ${twoDecimals(figures.maxLossPerTrade)} / ${twoDecimals(perPoint)}` +
        ` = ~${Math.round(figures.room)} points of adverse movement`,
    );
  }
  return lines;
}

export const SIZING_HELP_TITLE = "How sizing works";

const SIZING_HELP_COMMON: readonly string[] = [
  "Lots work the same as MT5: at 1.00 lots, every point of price movement is worth $1.00 - the same as a standard MT5 lot on " +
    "Boom/Crash. Enter the lots you're used to trading and Varnel works out the rest automatically.",
  "Each trade can only ever lose the amount it was opened with - the rest of your balance is never touched by that trade. " +
    "Varnel automatically picks the internal leverage that needs the least of your balance per trade, which gives each trade " +
    "the most room to survive a drift before that amount is used up.",
  "Formula: dollars per point = (stake × leverage) ÷ current price.",
];

/**
 * The paragraphs of the sizing help. The last one is about stop losses at the broker; simulated
 * trades carry none, so simulated users read how theirs close instead.
 */
export function sizingHelpParagraphs(simulated: boolean): string[] {
  return [
    ...SIZING_HELP_COMMON,
    simulated
      ? "Simulated trades carry no per-trade stop loss: each one runs until its take profit, the session target or loss " +
        "limit, or the loss of its whole stake."
      : "Per-trade stop losses run on Deriv's servers and protect you even if your connection drops; the session limit only " +
        "works while the app is online.",
  ];
}

export interface ConfirmationTexts {
  title: string;
  text: string;
  /** What each trade is, one label and value a line. */
  details: readonly { label: string; value: string }[];
  /** When the session ends by itself. */
  session: string;
  profitPerPoint: string;
  cancel: string;
  confirm: string;
}

/** The real account and the figure the confirmation names besides the order: the login and the lots. */
export interface ConfirmationAccount {
  /** The broker login the trades are placed on, shown masked; null when unknown. */
  loginId: string | null;
  /** Lots per trade as the form had them when the order was built. */
  lots: number;
}

/**
 * The real-money confirmation of `order`: the market, the account, and what each trade is (lots,
 * stake × multiplier, take profit and stop loss), then when the session ends (or that it has no
 * target). The confirm button reads "Placing…" while the batch is placed.
 */
export function confirmationTexts(order: BatchOrder, placing: boolean, account: ConfirmationAccount): ConfirmationTexts {
  const masked = maskLoginId(account.loginId);
  const accountText = masked === "" ? "REAL" : `REAL ${masked}`;
  const tp = order.tp ?? null;
  const sl = order.sl ?? null;
  const target = order.sessionTarget > 0 ? order.sessionTarget : null;
  const limit = formatMoney(order.sessionLossLimit);
  return {
    title: "Confirm real-money trade",
    text: `Placing ${order.count} ${order.side} trades on ${order.symbolLabel} risking ${formatMoney(order.totalAtRisk)} total.`,
    details: [
      { label: "Market", value: order.symbolLabel },
      { label: "Account", value: accountText },
      { label: "Lots per trade", value: account.lots.toFixed(2) },
      { label: "Stake × multiplier", value: `${formatMoney(order.stake)} × ${order.multiplier}` },
      { label: "Take profit each", value: tp !== null && tp > 0 ? formatMoney(tp) : "None" },
      { label: "Stop loss each", value: sl !== null && sl > 0 ? formatMoney(sl) : "None - a trade can lose its whole stake" },
      { label: "Session target", value: target === null ? "No target" : `+${formatMoney(target)}` },
      { label: "Session loss limit", value: `-${limit}` },
    ],
    session:
      target === null
        ? `No target: the session ends automatically only at -${limit} loss, or when every trade has closed.`
        : `Session ends automatically at +${formatMoney(target)} profit or -${limit} loss.`,
    profitPerPoint: `Profit per point: ${formatMoney(order.dollarsPerPointTotal)}`,
    cancel: "Cancel",
    confirm: placing ? "Placing…" : `Confirm ${order.side}`,
  };
}
