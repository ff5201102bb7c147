// Shapes shared by the live feeds, the simulated market and the chart binding. Live and generated
// sources deliver the same shapes, so a chart or an engine can be pointed at either.

/** Called with the quote, its time in milliseconds and the feed's sequence number after it. */
export type TickListener = (price: number, at: number, seq: number) => void;

export type LoadingListener = (loading: boolean) => void;

/** Prices arrive as numbers or as decimal text. */
export type PriceValue = number | string;

export interface HistoryCandle {
  epoch: number;
  open: PriceValue;
  high: PriceValue;
  low: PriceValue;
  close: PriceValue;
}

export interface OhlcUpdate {
  open_time: number | string;
  open: PriceValue;
  high: PriceValue;
  low: PriceValue;
  close: PriceValue;
  granularity?: number;
  symbol?: string;
}

/** A candle message: history (`candles`) or the forming candle (`ohlc`); other fields pass through. */
export interface CandleMessage {
  candles?: HistoryCandle[];
  ohlc?: OhlcUpdate;
  [field: string]: unknown;
}

export type CandleListener = (msg: CandleMessage) => void;

export interface CandleEntry {
  onCandle: CandleListener;
  onLoadingChange?: LoadingListener;
}

/** A source of candles: the live feed or the simulated market. Returns the release function. */
export type CandleSource = (
  symbol: string,
  granularity: number,
  onCandle: CandleListener,
  onLoadingChange?: LoadingListener,
) => () => void;

/** A price level drawn on a chart. */
export interface Level {
  id: string;
  price: number;
  color: string;
  label: string;
}
