// Pours a candle source into a chart: the history replaces the chart's data, each `ohlc` update
// replaces or extends the newest bar.
import type { Chart, KLineData } from "klinecharts";
import type { CandleMessage, CandleSource, HistoryCandle, LoadingListener, OhlcUpdate } from "./types";

export type CandleChart = Pick<Chart, "applyNewData" | "updateData">;

export function historyBar(c: HistoryCandle): KLineData {
  return {
    timestamp: Number(c.epoch) * 1000,
    open: Number(c.open),
    high: Number(c.high),
    low: Number(c.low),
    close: Number(c.close),
  };
}

export function updateBar(o: OhlcUpdate): KLineData {
  return {
    timestamp: Number(o.open_time) * 1000,
    open: Number(o.open),
    high: Number(o.high),
    low: Number(o.low),
    close: Number(o.close),
  };
}

/** Applies one candle message to the chart; returns the close to report, if any. */
export function applyCandleMessage(chart: CandleChart, msg: CandleMessage): number | undefined {
  if (Array.isArray(msg.candles)) {
    const bars = msg.candles.map(historyBar);
    chart.applyNewData(bars);
    return bars[bars.length - 1]?.close;
  }
  if (msg.ohlc && typeof msg.ohlc === "object") {
    const bar = updateBar(msg.ohlc);
    // The kit replaces the newest bar at the same time, appends a newer one and ignores an older one.
    chart.updateData(bar);
    return bar.close;
  }
  return undefined;
}

/**
 * Binds a chart to a candle source until the returned function is called. The callbacks are read
 * through the getters on every message, so a caller can swap them without rebinding.
 */
export function bindCandleSource(
  chart: CandleChart,
  symbol: string,
  granularity: number,
  onPrice: () => ((price: number) => void) | undefined,
  onLoadingChange: () => LoadingListener | undefined,
  source: CandleSource,
): () => void {
  let active = true;
  const release = source(
    symbol,
    granularity,
    (msg) => {
      if (!active) return;
      const price = applyCandleMessage(chart, msg);
      if (price !== undefined && Number.isFinite(price)) onPrice()?.(price);
    },
    (loading) => {
      if (active) onLoadingChange()?.(loading);
    },
  );
  return () => {
    if (!active) return;
    active = false;
    release();
  };
}
