// The two bot values kept in local storage: the configuration of the attached bot, and the run of a
// bot that trades, so that a restarted UI finds its open contracts again. Both are read defensively:
// a value of the wrong shape reads as none, and parameters are converted on the way in and out so
// that nothing stored holds numbers as text or values below a parameter's minimum.
import { findMarket, type Market } from "../broker/constants";
import { isFiniteNumber, isRecord, readJson, writeJson } from "../trading/jsonStore";
import type { Side } from "../trading/types";
import type { SimWallet } from "../vendor/apiTypes";
import { readParams } from "./botParams";
import type { BotConfig, BotRunRecord, BotRunStore, BotTrade, SessionLimits, StoredBotConfig } from "./botTypes";

export const BOT_CONFIG_KEY = "varnel_bot_config";
export const BOT_RUN_KEY = "varnel_bot_run";

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function flag(value: unknown): boolean | undefined {
  return typeof value === "boolean" ? value : undefined;
}

function side(value: unknown): Side | undefined {
  return value === "Buy" || value === "Sell" ? value : undefined;
}

function wallet(value: unknown): SimWallet | undefined {
  return value === "demo" || value === "real" ? value : undefined;
}

/** The market's own record; a stored copy only names it. */
function market(value: unknown): Market | undefined {
  return isRecord(value) && typeof value.code === "string" ? findMarket(value.code) : undefined;
}

function money(value: unknown): number {
  return isFiniteNumber(value) && value > 0 ? value : 0;
}

function limits(value: unknown): SessionLimits | undefined {
  return isRecord(value) ? { target: money(value.target), limit: money(value.limit) } : undefined;
}

/** Present fields only: absent ones stay absent rather than undefined. */
function defined<T extends object>(fields: T): T {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as T;
}

/** A stored configuration, or null when it lacks what running the bot needs. */
export function asStoredConfig(value: unknown): StoredBotConfig | null {
  if (!isRecord(value)) return null;
  const sku = text(value.sku);
  const strategyType = text(value.strategyType);
  const symbol = market(value.symbol);
  if (sku === undefined || strategyType === undefined || symbol === undefined) return null;
  const params = isRecord(value.params) ? value.params : null;
  return defined<StoredBotConfig>({
    sku,
    name: text(value.name),
    strategyType,
    params: readParams(strategyType, params).params,
    symbol,
    sessionLimits: limits(value.sessionLimits),
    simulated: flag(value.simulated),
    wallet: wallet(value.wallet),
    confirmedReal: flag(value.confirmedReal),
  });
}

/** The stored fields of a configuration; the others (currency, virtual account, balance) are not kept. */
export function storedPart(config: BotConfig | StoredBotConfig): StoredBotConfig {
  return defined<StoredBotConfig>({
    sku: config.sku,
    name: config.name,
    strategyType: config.strategyType,
    params: readParams(config.strategyType, config.params ?? null).params,
    symbol: config.symbol,
    sessionLimits: config.sessionLimits,
    simulated: config.simulated,
    wallet: config.wallet,
    confirmedReal: config.confirmedReal,
  });
}

export function readStoredConfig(storage: Storage): StoredBotConfig | null {
  return asStoredConfig(readJson(storage, BOT_CONFIG_KEY));
}

/** False when the storage refused the value. */
export function writeStoredConfig(storage: Storage, config: BotConfig | StoredBotConfig): boolean {
  return writeJson(storage, BOT_CONFIG_KEY, storedPart(config));
}

export function clearStoredConfig(storage: Storage): void {
  try {
    storage.removeItem(BOT_CONFIG_KEY);
  } catch {
    // An unavailable storage holds nothing to clear.
  }
}

function contractId(value: unknown): string | undefined {
  if (typeof value === "string" && value !== "") return value;
  return isFiniteNumber(value) ? String(value) : undefined;
}

function asTrade(value: unknown, startedAt: number): BotTrade | null {
  if (!isRecord(value)) return null;
  const id = contractId(value.id);
  const tradeSide = side(value.side);
  const symbolCode = text(value.symbolCode);
  if (id === undefined || tradeSide === undefined || symbolCode === undefined || !isFiniteNumber(value.stake)) return null;
  return defined<BotTrade>({
    id,
    side: tradeSide,
    stake: value.stake,
    pl: isFiniteNumber(value.pl) ? value.pl : 0,
    // A trade of unknown state is followed until the broker says it closed.
    live: value.live !== false,
    symbolCode,
    openTime: isFiniteNumber(value.openTime) ? value.openTime : startedAt,
    entryPrice: isFiniteNumber(value.entryPrice) ? value.entryPrice : null,
    signalEventId: isFiniteNumber(value.signalEventId) ? value.signalEventId : undefined,
    // Only a closed trade's figure can be final.
    final: value.live === false && value.final === true ? true : undefined,
  });
}

function asPendingBuy(value: unknown): BotRunRecord["pendingBuy"] {
  if (!isRecord(value)) return undefined;
  const buySide = side(value.side);
  const symbolCode = text(value.symbolCode);
  if (buySide === undefined || symbolCode === undefined || !isFiniteNumber(value.stake) || !isFiniteNumber(value.since))
    return undefined;
  return { side: buySide, stake: value.stake, symbolCode, since: value.since };
}

function nullableText(value: unknown): string | null | undefined {
  return value === null ? null : text(value);
}

/** A stored run, or null when it lacks what taking it up needs. */
export function asRunRecord(value: unknown): BotRunRecord | null {
  if (!isRecord(value) || !isRecord(value.config)) return null;
  const sessionId = text(value.sessionId);
  const config = asStoredConfig(value.config);
  const currency = text(value.config.currency);
  const loginId = nullableText(value.loginId);
  const { vendorUserId, startedAt, phase, trades } = value;
  if (sessionId === undefined || config === null || currency === undefined || loginId === undefined) return null;
  if (!(vendorUserId === null || isFiniteNumber(vendorUserId)) || !isFiniteNumber(startedAt)) return null;
  if ((phase !== "running" && phase !== "stopping") || !Array.isArray(trades)) return null;
  return defined<BotRunRecord>({
    sessionId,
    config: defined({ ...config, currency, isVirtual: flag(value.config.isVirtual) }),
    loginId,
    vendorUserId,
    startedAt,
    phase,
    trades: trades.map((t) => asTrade(t, startedAt)).filter((t): t is BotTrade => t !== null),
    pendingBuy: asPendingBuy(value.pendingBuy),
  });
}

/**
 * The stored runs: an object keyed by run id. A value that is one run on its own (not keyed) reads
 * as that run, so a single record written by hand or by an older build is still found.
 */
function readRuns(storage: Storage): Record<string, unknown> {
  const stored = readJson(storage, BOT_RUN_KEY);
  if (!isRecord(stored)) return {};
  if (typeof stored.sessionId === "string") return { [stored.sessionId]: stored };
  return stored;
}

function writeRuns(storage: Storage, runs: Record<string, unknown>): void {
  if (Object.keys(runs).length > 0) {
    writeJson(storage, BOT_RUN_KEY, runs);
    return;
  }
  try {
    storage.removeItem(BOT_RUN_KEY);
  } catch {
    // Nothing to do: an empty store and a missing one read alike.
  }
}

/** The run store on `storage` under "varnel_bot_run": one record per run, each removed only by its own id. */
export function localRunStore(storage: Storage): BotRunStore {
  const readAll = (): BotRunRecord[] =>
    Object.values(readRuns(storage))
      .map(asRunRecord)
      .filter((r): r is BotRunRecord => r !== null)
      .sort((a, b) => b.startedAt - a.startedAt);
  return {
    readAll,
    read: () => readAll()[0] ?? null,
    write: (record) => {
      const params = readParams(record.config.strategyType, record.config.params ?? null).params;
      const runs = readRuns(storage);
      writeRuns(storage, { ...runs, [record.sessionId]: { ...record, config: { ...record.config, params } } });
    },
    clear: (sessionId) => {
      const runs = readRuns(storage);
      if (!(sessionId in runs)) return;
      const { [sessionId]: _removed, ...rest } = runs;
      writeRuns(storage, rest);
    },
  };
}
