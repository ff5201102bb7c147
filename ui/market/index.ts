// Market data and charting: live and generated feeds, the chart binding and the trading chart.
export { subscribeTicks, getLatestPrice, subscribeCandles, attachCandleFeed, tickFeeds, candleFeeds } from "./priceFeed";
export { createPriceFeeds } from "./feeds";
export type { FeedClient, PriceFeeds, TickFeed, CandleFeed } from "./feeds";
export {
  subscribeSimTicks,
  subscribeSimCandles,
  getSimLatestPrice,
  forceSimSpike,
  simMarkets,
  createSimMarketHub,
} from "./simMarket";
export type { SimMarket, SimMarketHub, SpikeDirection } from "./simMarket";
export { SIM_MARKET_PARAMS } from "./simParams";
export type { SimMarketParams } from "./simParams";
export { seededRandom } from "./random";
export { TradingChart, DEFAULT_CHART_HEIGHT } from "./TradingChart";
export type { TradingChartProps } from "./TradingChart";
export { TradePreview } from "./TradePreview";
export { registerLevelOverlay, applyLevels, clearLevels, LEVEL_OVERLAY } from "./levelOverlay";
export { applyChartTheme, followTheme, formatChartDate } from "./chartTheme";
export { useCandleFeed } from "./useCandleFeed";
export type * from "./types";
