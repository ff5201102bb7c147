// What a simulated contract is priced from: the generated market's latest price (waited for, briefly,
// when none has come yet) and the broker's commission for the same terms, cached for a few seconds
// and estimated when the broker cannot be asked.
import type { BrokerMessage } from "../broker/types";
import { proposalRequest } from "./liveEngine";
import type { SimEngineDeps } from "./simEngine";
import { DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE, round2 } from "./sizing";
import type { Order } from "./types";

/** How long a commission quote is reused for the same terms. */
export const COMMISSION_CACHE_MS = 4000;
export const COMMISSION_TIMEOUT_MS = 5000;
/** How long a placement waits for the first simulated price. */
export const LIVE_PRICE_WAIT_MS = 3000;

export class MarketDataError extends Error {
  readonly isMarketDataError = true;
  readonly code = "MarketDataUnavailable";

  constructor(message = "Could not get a live price - try again") {
    super(message);
    this.name = "MarketDataError";
  }
}

export interface CommissionQuote {
  commission: number;
  time: number;
  estimate: boolean;
}

const isPrice = (p: unknown): p is number => typeof p === "number" && Number.isFinite(p) && p > 0;

export interface SimPricing {
  awaitLivePrice(symbol: string): Promise<number>;
  quoteCommission(order: Order): Promise<CommissionQuote>;
}

export function createSimPricing(
  deps: Pick<SimEngineDeps, "getLatestPrice" | "subscribeTicks" | "sendProposal" | "now" | "setTimer" | "clearTimer" | "log">,
): SimPricing {
  const { log } = deps;
  const commissionCache = new Map<string, CommissionQuote>();

  function awaitLivePrice(symbol: string): Promise<number> {
    const latest = deps.getLatestPrice(symbol);
    if (isPrice(latest)) return Promise.resolve(latest);
    return new Promise<number>((resolve, reject) => {
      let done = false;
      let release: (() => void) | null = null;
      const finish = (): void => {
        done = true;
        deps.clearTimer(timer);
        // A price during the join itself: the release is not known yet and happens right after.
        release?.();
      };
      const timer = deps.setTimer(() => {
        if (done) return;
        finish();
        reject(new MarketDataError());
      }, LIVE_PRICE_WAIT_MS);
      const joined = deps.subscribeTicks(symbol, (price) => {
        if (done || !isPrice(price)) return;
        finish();
        resolve(price);
      });
      if (done) joined();
      else release = joined;
    });
  }

  function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const timer = deps.setTimer(() => reject(new Error(message)), ms);
      promise.then(
        (value) => {
          deps.clearTimer(timer);
          resolve(value);
        },
        (error: unknown) => {
          deps.clearTimer(timer);
          reject(error instanceof Error ? error : new Error(String(error)));
        },
      );
    });
  }

  async function quoteCommission(order: Order): Promise<CommissionQuote> {
    const amount = round2(order.stake);
    const key = [order.symbolCode, order.side, amount, order.multiplier, order.currency].join("|");
    const cached = commissionCache.get(key);
    if (cached && deps.now() - cached.time < COMMISSION_CACHE_MS) return cached;
    let quote: CommissionQuote;
    try {
      const request = proposalRequest(order, { withLimits: false });
      let sent: Promise<BrokerMessage>;
      try {
        sent = deps.sendProposal(request);
      } catch (error) {
        sent = Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
      const answer = await withTimeout(sent, COMMISSION_TIMEOUT_MS, "proposal call timed out");
      const proposal = answer.proposal;
      const commission =
        typeof proposal === "object" && proposal !== null ? (proposal as { commission?: unknown }).commission : undefined;
      if (typeof commission !== "number" || !Number.isFinite(commission) || commission < 0) {
        throw new Error(`proposal response missing a usable commission field: ${JSON.stringify(proposal)}`);
      }
      quote = { commission, time: deps.now(), estimate: false };
    } catch (error) {
      log.warn("[simEngine] live commission fetch failed - falling back to estimate", error);
      quote = { commission: round2(order.stake * DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE), time: deps.now(), estimate: true };
    }
    commissionCache.set(key, quote);
    return quote;
  }

  return { awaitLivePrice, quoteCommission };
}
