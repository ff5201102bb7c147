// What the bot screens show and build, as plain functions: which catalogue entries can run, the
// start form's values and limits, the bot configuration made from them, the state badge and status
// line of an attached bot, the controls each state offers, and the activity log's labels and CSV.
import type { Market } from "../broker/constants";
import { csvText, isoUtc } from "../positions/csvExport";
import { formatMoney } from "../trading/money";
import type { CatalogueEntry, SimWallet } from "../vendor/apiTypes";
import { paramFields, readParams } from "./botParams";
import { BOT_TEXT } from "./botRules";
import type { ActivityEntry, BotConfig, BotParams, BotSnapshot, BotState, SessionLimits } from "./botTypes";
import { STRATEGY_TYPES } from "./botTypes";

// ---------- Catalogue ----------

export interface Availability {
  available: boolean;
  /** Why the entry cannot be started; null when it can. */
  reason: string | null;
}

/** An entry runs when the engine knows its strategy and the catalogue offers it as live. */
export function availability(entry: Pick<CatalogueEntry, "status" | "strategy_type">): Availability {
  const known = entry.strategy_type !== null && (STRATEGY_TYPES as readonly string[]).includes(entry.strategy_type);
  if (known && entry.status === "live") return { available: true, reason: null };
  if (entry.status === "coming_soon") return { available: false, reason: "Coming soon" };
  return { available: false, reason: "Not available" };
}

// ---------- Start form ----------

/** A field's value as the form holds it: a text for numbers and choices, the chosen codes for a list. */
export type FieldValue = string | readonly string[];

function fieldValueOf(value: unknown, fallback: FieldValue): FieldValue {
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  if (typeof value === "string") return value;
  if (Array.isArray(value) && value.every((v) => typeof v === "string")) return value as string[];
  return fallback;
}

/** The form's first values: the catalogue entry's parameters, the table's defaults where it has none. */
export function initialFieldValues(
  strategyType: string,
  catalogueParams: Readonly<Record<string, unknown>> | null,
): Record<string, FieldValue> {
  const out: Record<string, FieldValue> = {};
  for (const field of paramFields(strategyType)) {
    const fallback = fieldValueOf(field.default, "");
    out[field.name] = fieldValueOf(catalogueParams?.[field.name], fallback);
  }
  return out;
}

/**
 * The form's parameters read into what a bot runs with, and what is wrong with each field. An
 * emptied field is a fault here (the converter would quietly take the default); numbers the
 * catalogue entry carries beyond the table (a fallback stake, say) go along unchanged.
 */
export function readForm(
  strategyType: string,
  values: Readonly<Record<string, FieldValue>>,
  catalogueParams: Readonly<Record<string, unknown>> | null = null,
): { params: BotParams; errors: Readonly<Record<string, string>> } {
  const { params, errors } = readParams(strategyType, { ...catalogueParams, ...values });
  const all: Record<string, string> = { ...errors };
  for (const field of paramFields(strategyType)) {
    const value = values[field.name];
    if (typeof value === "string" && value.trim() === "") all[field.name] = "Enter a value";
  }
  return { params, errors: all };
}

/**
 * A Rebound Planner's stop loss above its base stake: a multiplier trade cannot lose more than its
 * stake (and the broker refuses a larger stop loss), so the engine places such trades with the
 * stake as their stop loss. Said beside Start, so the figure the trader typed does not mislead.
 */
export function stopLossNote(strategyType: string, params: BotParams): string | null {
  if (strategyType !== "rebound_planner") return null;
  const { baseStake, stopLoss } = params;
  if (typeof baseStake !== "number" || typeof stopLoss !== "number" || stopLoss <= baseStake) return null;
  return `A trade cannot lose more than its stake: while the stake is below ${formatMoney(stopLoss)}, the stop loss of a trade is its stake (first trade: ${formatMoney(baseStake)}).`;
}

export interface LimitsReading {
  limits: SessionLimits;
  targetError: string | null;
  limitError: string | null;
}

function moneyText(text: string): number | null {
  const trimmed = text.trim();
  if (!/^(\d+\.?\d*|\.\d+)$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/**
 * The session target and loss limit as typed. An empty target means none; the loss limit must be
 * above 0 for every strategy that trades (the engine refuses to start one without), and may be left
 * empty for a Loss Shield, which places no trades.
 */
export function readLimits(strategyType: string, targetText: string, limitText: string): LimitsReading {
  let targetError: string | null = null;
  let limitError: string | null = null;
  let target = 0;
  let limit = 0;
  if (targetText.trim() !== "") {
    const value = moneyText(targetText);
    if (value === null) targetError = "Enter an amount";
    else target = value;
  }
  const limitNeeded = strategyType !== "loss_shield";
  if (limitText.trim() === "") {
    if (limitNeeded) limitError = "A session loss limit is required";
  } else {
    const value = moneyText(limitText);
    if (value === null) limitError = "Enter an amount";
    else if (value <= 0 && limitNeeded) limitError = "A session loss limit is required";
    else limit = value;
  }
  return { limits: { target, limit }, targetError, limitError };
}

/** The account a bot would trade: what the trade screen knows of the account in use. */
export interface BotAccount {
  /** A vendor "demo" user: the bot trades the simulated market. */
  simulated: boolean;
  brokerVirtual: boolean;
  loginId: string | null;
  currency: string;
  balance: number;
}

/** Real money is at stake: a broker account that is not virtual, outside the simulated market. */
export function tradesRealMoney(account: Pick<BotAccount, "simulated" | "brokerVirtual">): boolean {
  return !account.simulated && !account.brokerVirtual;
}

/** The simulated wallet the trade screen would use for the account in use. */
export function defaultWallet(account: Pick<BotAccount, "brokerVirtual">): SimWallet {
  return account.brokerVirtual ? "demo" : "real";
}

export interface StartChoice {
  entry: Pick<CatalogueEntry, "sku" | "name">;
  strategyType: string;
  params: BotParams;
  market: Market;
  limits: SessionLimits;
  account: BotAccount;
  /** The simulated wallet; only for a simulated account. */
  wallet: SimWallet;
  /** The balance sizing may commit (the chosen wallet's on the simulated market). */
  usableBalance: number;
  confirmedReal: boolean;
}

/**
 * The configuration handed to the bot context. A simulated bot trades no money at the broker, so it
 * counts as virtual (the engine refuses an unconfirmed start on anything else).
 */
export function buildBotConfig(choice: StartChoice): BotConfig {
  const { account } = choice;
  const config: BotConfig = {
    sku: choice.entry.sku,
    name: choice.entry.name || choice.entry.sku,
    strategyType: choice.strategyType,
    params: choice.params,
    symbol: choice.market,
    currency: account.currency,
    isVirtual: account.simulated || account.brokerVirtual,
    confirmedReal: tradesRealMoney(account) && choice.confirmedReal,
    sessionLimits: choice.limits,
    usableBalance: choice.usableBalance,
    simulated: account.simulated,
  };
  if (account.simulated) config.wallet = choice.wallet;
  return config;
}

// ---------- An attached bot ----------

export type Tone = "good" | "amber" | "bad";

/** The state badge's colour: green running, amber cooling down or paused, red otherwise. */
export function stateTone(state: BotState): Tone {
  if (state === "running") return "good";
  if (state === "cooldown" || state === "paused") return "amber";
  return "bad";
}

export function liveTradeCount(bot: Pick<BotSnapshot, "trades">): number {
  return bot.trades.filter((t) => t.live).length;
}

/** A stopped bot whose sells have not all come back yet: its trades are still closing. */
export function isClosing(bot: Pick<BotSnapshot, "state" | "trades">): boolean {
  return bot.state === "stopped" && liveTradeCount(bot) > 0;
}

/** The trade screen shows a bot that is not stopped, and a stopped one until its trades have closed. */
export function showsOnTradeScreen(bot: BotSnapshot | null): bot is BotSnapshot {
  return bot !== null && (bot.state !== "stopped" || isClosing(bot));
}

/** Attaching another bot would stop this one: it is working, or still closing its trades. */
export function wouldReplace(bot: BotSnapshot | null): bot is BotSnapshot {
  if (bot === null) return false;
  return bot.state === "running" || bot.state === "cooldown" || bot.state === "paused" || isClosing(bot);
}

export interface StatusLine {
  text: string;
  /** Colour of the P/L or of the whole line; null for plain text. */
  tone: "good" | "bad" | null;
  /** The P/L figure, shown in its colour after the text; null when the line has none. */
  pl: string | null;
}

function plTone(pl: number): "good" | "bad" {
  return pl >= 0 ? "good" : "bad";
}

function watchedCount(params: BotParams): number {
  const symbols = params.symbols;
  return Array.isArray(symbols) ? symbols.length : 0;
}

/** The newest pause was the user's own (the connection was never lost, nothing to reconcile). */
function pausedByUser(bot: Pick<BotSnapshot, "activity">): boolean {
  for (const entry of bot.activity) {
    if (entry.msg === BOT_TEXT.pausedByUser) return true;
    if (/^(Connection |Varnel restarted|Reconnected|Resumed)/.test(entry.msg)) return false;
  }
  return false;
}

/** The one line under the bot's name on the trade screen. */
export function statusLine(bot: BotSnapshot): StatusLine {
  if (isClosing(bot)) {
    return { text: `Stopping - closing ${liveTradeCount(bot)} trade(s)… · P/L `, tone: plTone(bot.pl), pl: formatMoney(bot.pl) };
  }
  if (bot.state === "paused") {
    if (bot.reconciled && pausedByUser(bot)) return { text: "Paused by you - ready to resume", tone: null, pl: null };
    const text = bot.reconciled ? "Reconnected - trades reconciled, ready to resume" : "Connection lost - reconciling trades…";
    return { text, tone: null, pl: null };
  }
  if (bot.strategyType === "loss_shield") {
    if (bot.blocked) return { text: bot.blockedReason ?? "Loss Shield has blocked new trades.", tone: "bad", pl: null };
    return { text: "Watching your manual sessions today.", tone: null, pl: null };
  }
  if (bot.strategyType === "setup_hunter_auto") {
    return { text: `Watching ${watchedCount(bot.params)} symbol(s) · P/L `, tone: plTone(bot.pl), pl: formatMoney(bot.pl) };
  }
  return { text: `Attached to ${bot.symbol.label} · P/L `, tone: plTone(bot.pl), pl: formatMoney(bot.pl) };
}

export interface Controls {
  pause: boolean;
  /** Shown while paused; usable only once the trades have been reconciled. */
  resume: "hidden" | "disabled" | "enabled";
  stop: boolean;
  /** A stopped bot with nothing left to close may be cleared away. */
  dismiss: boolean;
}

export function controlsFor(bot: Pick<BotSnapshot, "state" | "reconciled" | "trades">): Controls {
  const { state } = bot;
  return {
    pause: state === "running" || state === "cooldown",
    resume: state !== "paused" ? "hidden" : bot.reconciled ? "enabled" : "disabled",
    stop: state !== "stopped",
    dismiss: state === "stopped" && liveTradeCount(bot) === 0,
  };
}

/** The markets a bot works on: the watched list of a Setup Hunter, else its one market. */
export function marketsText(bot: Pick<BotSnapshot, "strategyType" | "params" | "symbol">): string {
  const symbols = bot.params.symbols;
  if (bot.strategyType === "setup_hunter_auto" && Array.isArray(symbols) && symbols.length > 0) {
    return `${symbols.join(", ")} (sized on ${bot.symbol.label})`;
  }
  return bot.symbol.label;
}

// ---------- Activity log ----------

const EVENT_PATTERNS: ReadonlyArray<readonly [RegExp, string]> = [
  [/^Refused to start/, "Refused"],
  [/ started (on|watching)/, "Started"],
  [/\(contract #/, "Opened"],
  [/^Contract #\S+ closed/, "Closed"],
  [/^Max hold time reached/, "Max hold"],
  [/^Trade failed/, "Failed"],
  [/lots sizing/i, "Sizing"],
  [/^Recovery level/, "Ladder"],
  [/^(Win|Loss) - /, "Ladder"],
  [/cooling down|^Cooldown finished/, "Cooldown"],
  [/^Spike detected/, "Spike"],
  [/^Connection /, "Paused"],
  [/^Some trades could not be verified/, "Reconciling"],
  [/^Reconnected/, "Reconciled"],
  [/^Resumed/, "Resumed"],
  [/^Paused by user/, "Paused"],
  [/^Varnel restarted/, "Restarted"],
  [/^Broker account changed/, "Account"],
  [/^(Daily loss limit reached|Max sessions reached)/, "Blocked"],
  [/^Session (target|loss limit) reached/, "Limit"],
  [/^Could not save your simulated balance/, "Balance"],
  [/^(Stopped|Replaced by a new bot|Detached|App closed|Unknown strategy type)/, "Stopped"],
];

const KIND_LABEL: Record<ActivityEntry["kind"], string> = { info: "Info", good: "Done", bad: "Alert" };

/** A short label of what an activity entry reports, for the log's event column. */
export function eventLabel(entry: Pick<ActivityEntry, "msg" | "kind">): string {
  for (const [pattern, label] of EVENT_PATTERNS) if (pattern.test(entry.msg)) return label;
  return KIND_LABEL[entry.kind];
}

/** The log as a CSV file, newest entry first like the screen shows it. */
export function activityCsv(activity: readonly ActivityEntry[]): string {
  return csvText(
    ["time_utc", "event", "kind", "message"],
    activity.map((a) => [isoUtc(a.time), eventLabel(a), a.kind, a.msg]),
  );
}

export function activityFileName(sku: string, now: number): string {
  const stamp = isoUtc(now).replace(/[-:]/g, "").replace("T", "-").replace("Z", "");
  return `bot-activity-${sku}-${stamp}.csv`;
}
