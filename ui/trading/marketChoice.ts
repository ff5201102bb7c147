// The market side of the trade screen: the multipliers the broker allows on the chosen market, the
// "Active" badges of the market tabs, the price row's texts, the offline notices and the operator's
// demo signal banner.
import { isRecord } from "../broker/brokerError";
import type { Market } from "../broker/constants";
import type { BrokerMessage, BrokerRequest } from "../broker/types";
import type { SignalDirection } from "../vendor/apiTypes";
import { toneOf, type Tone } from "./chartLevels";

/** Used when the broker does not say, or not in time. */
export const FALLBACK_MULTIPLIERS: readonly number[] = Object.freeze([100, 200, 300, 400, 500]);
export const CONTRACTS_FOR_TIMEOUT_MS = 5000;

/** The ascending multipliers of the "MULTUP" entry of a `contracts_for` answer; null when it has none. */
function offeredMultipliers(answer: unknown): number[] | null {
  const contractsFor = isRecord(answer) ? answer.contracts_for : undefined;
  const available = isRecord(contractsFor) ? contractsFor.available : undefined;
  if (Array.isArray(available)) {
    const up: unknown = available.find((entry) => isRecord(entry) && entry.contract_type === "MULTUP");
    const range = isRecord(up) ? up.multiplier_range : undefined;
    if (Array.isArray(range)) {
      const list = range.map(Number).filter((m) => Number.isFinite(m) && m > 0);
      if (list.length > 0) return list.sort((a, b) => a - b);
    }
  }
  return null;
}

/** The ascending multipliers of the "MULTUP" entry of a `contracts_for` answer; the fallback when there is none. */
export function multipliersFromContractsFor(answer: unknown): number[] {
  return offeredMultipliers(answer) ?? [...FALLBACK_MULTIPLIERS];
}

/**
 * Hands out request numbers so that only the latest request's answer is used: a market change
 * starts a new request, and an answer to an earlier one arrives too late to matter.
 */
export class LatestRequest {
  private current = 0;

  begin(): number {
    this.current += 1;
    return this.current;
  }

  isCurrent(request: number): boolean {
    return request === this.current;
  }
}

export interface MultiplierClient {
  send(request: BrokerRequest): Promise<BrokerMessage>;
}

export interface MultiplierTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: MultiplierTimers = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** What the broker offers on a market: its multipliers, and whether it offered multiplier contracts at all. */
export interface MarketOffer {
  multipliers: number[];
  /** True only when the broker's answer listed a multiplier range; the fallback offers nothing. */
  offered: boolean;
}

/**
 * The multipliers of `marketCode`, asked of the broker and raced against 5 s; the fallback on
 * failure or time-out. Null when another request began meanwhile (the market changed again).
 */
export async function loadMultipliers(
  client: MultiplierClient,
  marketCode: string,
  requests: LatestRequest,
  timers: MultiplierTimers = realTimers,
): Promise<number[] | null> {
  return (await loadMarketOffer(client, marketCode, requests, timers))?.multipliers ?? null;
}

/** As `loadMultipliers`, telling too whether the broker offered the market to the account. */
export async function loadMarketOffer(
  client: MultiplierClient,
  marketCode: string,
  requests: LatestRequest,
  timers: MultiplierTimers = realTimers,
): Promise<MarketOffer | null> {
  const request = requests.begin();
  let handle: unknown;
  const timeout = new Promise<null>((resolve) => {
    handle = timers.setTimeout(() => resolve(null), CONTRACTS_FOR_TIMEOUT_MS);
  });
  let answer: BrokerMessage | null;
  try {
    answer = await Promise.race([client.send({ contracts_for: marketCode }), timeout]);
  } catch {
    answer = null;
  } finally {
    timers.clearTimeout(handle);
  }
  if (!requests.isCurrent(request)) return null;
  const offered = answer === null ? null : offeredMultipliers(answer);
  return { multipliers: offered ?? [...FALLBACK_MULTIPLIERS], offered: offered !== null };
}

/** The colour of a market tab's "Active" badge; null when the market has no live trade. */
export function activeBadge(
  trades: readonly { symbolCode: string; live: boolean; pl: number }[],
  marketCode: string,
): Tone | null {
  const live = trades.filter((trade) => trade.symbolCode === marketCode && trade.live);
  if (live.length === 0) return null;
  return toneOf(live.reduce((sum, trade) => sum + trade.pl, 0));
}

/** "Spikes up · avg every 500 ticks" */
export function spikeLine(market: Market): string {
  return `Spikes ${market.spikes} · avg every ${market.avg} ticks`;
}

function twoDigits(n: number): string {
  return String(n).padStart(2, "0");
}

/** Shown after a greyed price while offline: "last known price - 14:05:09" ("—" when the time is unknown). */
export function lastKnownPriceNote(at: number | null): string {
  if (at === null || !Number.isFinite(at)) return "last known price - —";
  const d = new Date(at);
  return `last known price - ${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}:${twoDigits(d.getSeconds())}`;
}

export const OFFLINE_SERVER_NOTICE =
  "Can't reach Deriv's servers. Your open trades continue there and your take profit / stop loss remain active. " +
  "The session target/limit will resume monitoring once reconnected.";
export const OFFLINE_NETWORK_NOTICE =
  "No internet connection. Your open trades continue on Deriv's servers and your take profit / stop loss remain active. " +
  "The session target/limit will resume monitoring when you are back online.";

/** The notice under the chart while offline: the broker is out of reach, or the whole network is. */
export function offlineNotice(browserOnline: boolean): string {
  return browserOnline ? OFFLINE_SERVER_NOTICE : OFFLINE_NETWORK_NOTICE;
}

const SIGNAL_NAMES: Readonly<Record<string, string>> = {
  BOOM300: "Boom 300",
  BOOM500: "Boom 500",
  BOOM1000: "Boom 1000",
  CRASH300: "Crash 300",
  CRASH500: "Crash 500",
  CRASH1000: "Crash 1000",
};

/** The market name of an operator signal's code; an unknown code is shown as it is. */
export function signalMarketName(code: string): string {
  return SIGNAL_NAMES[code] ?? code;
}

export interface DemoSignalBanner {
  title: string;
  text: string;
}

/** The banner of the operator's current demo signal; `armed` once the spike is on its way. */
export function demoSignalBanner(signal: { symbol: string; direction: SignalDirection }, armed: boolean): DemoSignalBanner {
  const name = signalMarketName(signal.symbol);
  const side = signal.direction === "up" ? "Buy" : "Sell";
  if (armed) {
    return {
      title: `Spike incoming — ${name}`,
      text: `The spike is occurring now — if you are in a ${side} trade, you may close it when your target is met.`,
    };
  }
  const kind = signal.direction === "up" ? "upward spike (Boom)" : "downward spike (Crash)";
  return {
    title: `Signal — ${name}`,
    text: `Conditions building for a possible ${kind}. Select ${name} and place a ${side} trade to position for the move.`,
  };
}
