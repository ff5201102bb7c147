// The records a bot writes: its stored run's configuration, its closed trades for the trade history,
// its journal entry, and the pieces that let a buy whose answer was lost be recognised at the broker.
import { findMarket } from "../broker/constants";
import { exitPriceOf, numberOr, profitOf } from "../trading/manualSessionRules";
import type { RunningSessionRecord } from "../trading/manualSessionTypes";
import type { ContractUpdate, SessionRecord, TradeRecord } from "../trading/types";
import type { BotConfig, BotParams, BotRunRecord, BotTrade } from "./botTypes";

export type PendingBuy = NonNullable<BotRunRecord["pendingBuy"]>;

export function marketLabel(code: string): string {
  return findMarket(code)?.label ?? code;
}

/** The configuration kept with a stored run: the stored bot configuration with its currency and account kind. */
export function runConfig(config: BotConfig, params: BotParams): BotRunRecord["config"] {
  return {
    sku: config.sku,
    name: config.name,
    strategyType: config.strategyType,
    params: { ...params },
    symbol: config.symbol,
    sessionLimits: config.sessionLimits,
    simulated: config.simulated,
    wallet: config.wallet,
    confirmedReal: config.confirmedReal,
    currency: config.currency,
    isVirtual: config.isVirtual,
  };
}

export function tradeRecordOf(trade: BotTrade, update: ContractUpdate | null, now: number): TradeRecord {
  return {
    id: trade.id,
    symbol: marketLabel(trade.symbolCode),
    symbolCode: trade.symbolCode,
    side: trade.side,
    stake: trade.stake,
    entryPrice: trade.entryPrice,
    exitPrice: update ? exitPriceOf(update) : null,
    pl: trade.pl,
    openTime: trade.openTime || now,
    closeTime: now,
  };
}

export function sessionRecordOf(fields: {
  sessionId: string | null;
  time: number;
  label: string;
  trades: readonly BotTrade[];
  result: number;
  config: Pick<BotConfig, "sku" | "simulated" | "strategyType">;
}): SessionRecord {
  const { trades, config } = fields;
  const only = trades.length === 1 ? trades[0] : undefined;
  return {
    ...(fields.sessionId ? { sessionId: fields.sessionId } : {}),
    time: fields.time,
    symbol: fields.label,
    trades: trades.length,
    result: fields.result,
    botSku: config.sku,
    ...(config.simulated ? { simulated: true } : {}),
    // Only a Setup Hunter run of exactly one trade names the signal it followed.
    ...(config.strategyType === "setup_hunter_auto" && only?.signalEventId !== undefined
      ? { signalEventId: only.signalEventId }
      : {}),
  };
}

/**
 * The lost buy in the shape the manual sessions' rule reads: one contract on the buy's market, side
 * and stake, bought after the bot's earlier contracts there.
 */
export function lostBuyRecord(
  pending: PendingBuy,
  trades: readonly BotTrade[],
  multiplier: number,
  currency: string,
): RunningSessionRecord {
  return {
    symbolLabel: marketLabel(pending.symbolCode),
    side: pending.side,
    stake: pending.stake,
    multiplier,
    currency,
    count: 1,
    tp: 0,
    sl: 0,
    target: 0,
    limit: 0,
    startedAt: pending.since,
    contractIds: trades.filter((t) => t.symbolCode === pending.symbolCode).map((t) => t.id),
  };
}

/** The bot trade an adopted contract becomes, from the broker's view of it. */
export function adoptedTrade(id: string, state: ContractUpdate, pending: PendingBuy): BotTrade {
  const bought = numberOr(state.purchase_time ?? state.date_start, 0);
  const entry = numberOr(state.entry_spot ?? state.entry_tick, 0);
  return {
    id,
    side: pending.side,
    stake: pending.stake,
    pl: profitOf(state),
    live: true,
    symbolCode: pending.symbolCode,
    openTime: bought > 0 ? bought * 1000 : pending.since,
    entryPrice: entry > 0 ? entry : null,
  };
}
