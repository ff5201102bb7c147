// Lots sizing at a bot's start: the broker's allowed multipliers and a current price turn the bot's
// lot size into the stake and multiplier of every trade. A simulated bot prices from the simulated
// feed it was given, so its stake matches the market its contracts are priced on.
import { isRecord } from "../broker/brokerError";
import { sizeForLots } from "../trading/sizing";
import { BOT_TEXT, failureReason, sizingRequestFailedText, sizingResolvedText } from "./botRules";
import type { ActivityKind, BotSessionDeps } from "./botTypes";

export type SizingOutcome = { stake: number; multiplier: number } | null;

function multipliersOf(message: unknown): number[] {
  const contractsFor = isRecord(message) ? message.contracts_for : undefined;
  const available = isRecord(contractsFor) && Array.isArray(contractsFor.available) ? contractsFor.available : [];
  const up = available.find((entry) => isRecord(entry) && entry.contract_type === "MULTUP");
  const range = isRecord(up) && Array.isArray(up.multiplier_range) ? up.multiplier_range : [];
  return range
    .map((m) => Number(m))
    .filter((m) => Number.isFinite(m) && m > 0)
    .sort((a, b) => a - b);
}

function quoteOf(message: unknown): number | undefined {
  const tick = isRecord(message) ? message.tick : undefined;
  const quote = isRecord(tick) ? Number(tick.quote) : Number.NaN;
  return Number.isFinite(quote) && quote > 0 ? quote : undefined;
}

/** The sized stake and multiplier, or null (logged) when the parameters' own must serve. */
export async function resolveLotsSizing(
  deps: Pick<BotSessionDeps, "broker" | "feeds">,
  input: { symbolCode: string; lots: number; usableBalance: number; simulated: boolean },
  log: (message: string, kind: ActivityKind) => void,
): Promise<SizingOutcome> {
  const known = input.simulated ? deps.feeds.getLatestPrice(input.symbolCode) : undefined;
  const simPrice = typeof known === "number" && Number.isFinite(known) && known > 0 ? known : undefined;
  let multipliers: number[];
  let price: number | undefined;
  try {
    const [contracts, tick] = await Promise.all([
      deps.broker.send({ contracts_for: input.symbolCode }),
      simPrice === undefined ? deps.broker.send({ ticks: input.symbolCode }) : Promise.resolve(null),
    ]);
    multipliers = multipliersOf(contracts);
    price = simPrice ?? quoteOf(tick);
  } catch (error) {
    log(sizingRequestFailedText(failureReason(error)), "bad");
    return null;
  }
  if (multipliers.length === 0 || price === undefined) {
    log(BOT_TEXT.sizingUnavailable, "bad");
    return null;
  }
  const result = sizeForLots({
    lots: input.lots,
    price,
    allowedMultipliers: multipliers,
    tradeCount: 1,
    usableBalance: input.usableBalance,
  });
  if (!result.ok) {
    log(result.message || BOT_TEXT.sizingFailed, "bad");
    return null;
  }
  log(sizingResolvedText(input.lots, result.stake, result.multiplier), "info");
  return { stake: result.stake, multiplier: result.multiplier };
}
