// Small pure rules of the bot engine: how parameters are read as numbers, which side a strategy
// takes on a market, the ladder's stakes, and the texts a bot writes to its activity list.
import { isRecord } from "../broker/brokerError";
import type { Market } from "../broker/constants";
import { errorCode, errorMessage } from "../trading/manualSessionRules";
import type { Side } from "../trading/types";
import { toNumber } from "./botParams";
import type { BotParams } from "./botTypes";

/** Time between a stop and the journal entry: the sells' final updates arrive in between. */
export const STOP_JOURNAL_DELAY_MS = 1500;
/** Retry of a failed open-contract check after a pause, and of sells a stop could not make. */
export const RETRY_MS = 10_000;
/** How often a bot looks at which broker login is in use, besides its status and placement checks. */
export const ACCOUNT_CHECK_MS = 5000;
/** Shortest wait before a Drift Follower looks again after a spike. */
export const MIN_ENTRY_WAIT_MS = 1000;

export const BOT_TEXT = {
  refusedReal: "Refused to start: real-account trading requires explicit confirmation",
  refusedLimit: "Refused to start: a session loss limit is required",
  targetReached: "Session target reached - stopping",
  limitReached: "Session loss limit reached - stopping",
  verifyFailed: "Some trades could not be verified - retrying",
  reconciled: "Reconnected - trades reconciled, ready to resume (tap Resume)",
  resumed: "Resumed by user",
  pausedByUser: "Paused by user",
  simSettleFailed: "Could not save your simulated balance - it will sync next time you check.",
  accountAway: "Another broker account is in use - paused (trades keep their own TP/SL on Deriv); resumes when you switch back",
  accountBack: "Back on the bot's broker account - trades reconciled, resumed",
  restarted: "Varnel restarted - paused (existing trades keep their own TP/SL on Deriv)",
  restartedWatching: "Varnel restarted - watching today's sessions again",
  restartedStopping: "Varnel restarted - closing the trades still open of a stopped bot",
  restartedSimulated: "Varnel restarted - simulated trades were settled at their last known price",
  sizingUnavailable: "Could not resolve lots sizing - falling back to configured stake/multiplier",
  sizingFailed: "Lots sizing failed - falling back to configured stake/multiplier",
  defaultStop: "Stopped",
} as const;

export const startedText = (sku: string, label: string): string => `${sku} started on ${label}`;
export const connectionPausedText = (status: string): string =>
  `Connection ${status} - paused (existing trades keep their own TP/SL on Deriv)`;
export const unknownStrategyText = (key: string): string => `Unknown strategy type "${key}"`;
export const sizingResolvedText = (lots: number, stake: number, multiplier: number): string =>
  `Lots sizing resolved: ${lots} lots -> stake ${stake.toFixed(2)} @ x${multiplier}`;
export const sizingRequestFailedText = (reason: string): string =>
  `Could not resolve lots sizing: ${reason} - falling back to configured stake/multiplier`;
export const placedLogText = (side: Side, stake: number, currency: string, multiplier: number, id: string): string =>
  `${side} ${stake} ${currency} @ ×${multiplier} (contract #${id})`;
export const closedText = (id: string, pl: number): string => `Contract #${id} closed ${pl >= 0 ? "+" : ""}${pl.toFixed(2)}`;

export const startEventText = (name: string, label: string, price: number | undefined): string =>
  `🤖 *${name}* started on *${label}*${price !== undefined ? ` at ${price.toFixed(2)}` : ""}`;
export const watchEventText = (name: string, symbols: readonly string[]): string =>
  `🤖 *${name}* started — watching: ${symbols.join(", ")}`;
export const placedEventText = (
  name: string,
  side: Side,
  stake: number,
  currency: string,
  multiplier: number,
  symbolCode: string,
  id: string,
): string => `📊 *${name}*: ${side} ${stake} ${currency} ×${multiplier} on ${symbolCode} (#${id})`;

/** "Trade failed [{code}]: {message}"; a price that could not be had is shown as it stands. */
export function placementFailedText(error: unknown): string {
  const message = errorMessage(error);
  if (isRecord(error) && error.isMarketDataError === true) return message;
  const code = errorCode(error);
  return code ? `Trade failed [${code}]: ${message}` : `Trade failed: ${message}`;
}

/** The reason a broker request failed: its message, else its code, else "error". */
export function failureReason(error: unknown): string {
  const fields = isRecord(error) || error instanceof Error ? (error as { message?: unknown; code?: unknown }) : {};
  if (typeof fields.message === "string" && fields.message) return fields.message;
  if (typeof fields.code === "string" && fields.code) return fields.code;
  return "error";
}

/**
 * A parameter as a number. Catalogue entries and stored configurations may carry numbers as text;
 * anything that is not a finite number, or text that reads as one, takes the table's default.
 */
export function numParam(params: BotParams | undefined, key: string, fallback: number): number {
  return toNumber(params?.[key]) ?? fallback;
}

export type DirectionParam = "auto" | "up" | "down";

export function directionParam(params: BotParams | undefined): DirectionParam {
  const value = params?.direction;
  return value === "up" || value === "down" ? value : "auto";
}

/** A list of market codes, given as a list or as text separated by commas; absent reads as `fallback`. */
export function symbolsParam(params: BotParams | undefined, fallback: readonly string[]): string[] {
  const value = params?.symbols;
  if (Array.isArray(value)) return value.filter((v): v is string => typeof v === "string" && v !== "");
  if (typeof value === "string") {
    return value
      .split(",")
      .map((v) => v.trim())
      .filter((v) => v !== "");
  }
  return [...fallback];
}

/** "up" buys, "down" sells; "auto" trades with the market's spikes, or against them when `against`. */
export function sideFor(direction: DirectionParam, market: Market, against: boolean): Side {
  if (direction === "up") return "Buy";
  if (direction === "down") return "Sell";
  const withSpikes: Side = market.spikes === "up" ? "Buy" : "Sell";
  if (!against) return withSpikes;
  return withSpikes === "Buy" ? "Sell" : "Buy";
}
