// The UI's one set of price and candle feeds, on the shared broker client.
import { derivWs } from "../broker/derivWs";
import { bindCandleSource, type CandleChart } from "./candleBinding";
import { createPriceFeeds } from "./feeds";
import type { CandleSource, LoadingListener } from "./types";

const feeds = createPriceFeeds(derivWs);

export const tickFeeds = feeds.tickFeeds;
export const candleFeeds = feeds.candleFeeds;
export const subscribeTicks = feeds.subscribeTicks;
export const getLatestPrice = feeds.getLatestPrice;
export const subscribeCandles: CandleSource = feeds.subscribeCandles;

/**
 * Binds a chart to a candle source (the live feed unless another is given) until the returned
 * function is called. Components keep the binding for as long as chart, symbol and granularity stay
 * the same (see useCandleFeed); callbacks are passed as getters so swapping them does not rebind.
 */
export function attachCandleFeed(
  chart: CandleChart,
  symbol: string,
  granularity: number,
  onPrice: () => ((price: number) => void) | undefined,
  onLoadingChange: () => LoadingListener | undefined,
  source: CandleSource = subscribeCandles,
): () => void {
  return bindCandleSource(chart, symbol, granularity, onPrice, onLoadingChange, source);
}
