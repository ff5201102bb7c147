// The candlestick chart of one market's one-minute candles, live from the broker or from the
// simulated market, with labelled price levels supplied by the caller.
import type { Chart, DomPosition } from "klinecharts";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import "./chart.css";
import { followContainerSize } from "./chartSizing";
import { CANDLE_PANE, createAppChart } from "./appChart";
import { chartKit } from "./kit";
import { applyLevels, clearLevels, levelsKey } from "./levelOverlay";
import { subscribeSimCandles } from "./simMarket";
import { subscribeCandles } from "./priceFeed";
import type { CandleSource, Level } from "./types";
import { useCandleFeed } from "./useCandleFeed";
import { useConnectionHealth } from "./useConnectionHealth";

export const DEFAULT_CHART_HEIGHT = "clamp(380px, 46vh, 580px)";
const GRANULARITY = 60;
const NO_LEVELS: readonly Level[] = [];

/**
 * Observable state for tests and benchmarks, written straight to the DOM (no re-render per tick):
 * the candles held, the newest one, the bars on screen and where the newest bar sits in the plot.
 */
function recordView(frame: HTMLElement, chart: Chart): void {
  const bars = chart.getDataList();
  frame.dataset.candles = String(bars.length);
  const last = bars[bars.length - 1];
  if (!last) return;
  frame.dataset.lastTime = String(last.timestamp);
  const range = chart.getVisibleRange();
  frame.dataset.visibleFrom = String(range.from);
  frame.dataset.visibleTo = String(range.to);
  const at = chart.convertToPixel({ dataIndex: bars.length - 1 }, { paneId: CANDLE_PANE });
  const x = Array.isArray(at) ? undefined : at.x;
  if (typeof x === "number") frame.dataset.lastBarX = String(Math.round(x));
  // The plot is the candle pane left of the price axis.
  const plot = chart.getSize(CANDLE_PANE, "main" as DomPosition);
  if (plot) frame.dataset.plotWidth = String(Math.round(plot.width));
}

export interface TradingChartProps {
  symbol: string;
  height?: string;
  onPrice?: (price: number) => void;
  levels?: readonly Level[];
  /** Candles from the simulated market instead of the live feed. */
  synthetic?: boolean;
  /** Tells charts apart in tests when a screen kept mounted holds another one. */
  testId?: string;
}

export function TradingChart({
  symbol,
  height = DEFAULT_CHART_HEIGHT,
  onPrice,
  levels = NO_LEVELS,
  synthetic = false,
  testId = "trading-chart",
}: TradingChartProps) {
  const frameRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const [chart, setChart] = useState<Chart | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const drawn = useRef(new Set<string>());
  const health = useConnectionHealth();

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return undefined;
    const made = createAppChart(host);
    if (!made) {
      setFailed(true);
      return undefined;
    }
    const { chart: chartNow, stopTheme } = made;
    const stopSizing = followContainerSize(host, chartNow, () => {
      if (frameRef.current) recordView(frameRef.current, chartNow);
    });
    setChart(chartNow);
    const drawnLevels = drawn.current;
    return () => {
      stopSizing();
      stopTheme();
      drawnLevels.clear();
      chartKit().dispose(host);
      setChart(null);
    };
  }, []);

  // A new market starts from an empty chart without levels; this runs before the feed rebinds.
  useEffect(() => {
    if (!chart) return;
    chart.clearData();
    clearLevels(chart, drawn.current);
    setLoading(true);
    const frame = frameRef.current;
    if (frame) {
      frame.dataset.candles = "0";
      for (const key of ["lastClose", "lastTime", "visibleFrom", "visibleTo", "lastBarX"]) delete frame.dataset[key];
    }
  }, [chart, symbol]);

  const handlePrice = useCallback(
    (price: number) => {
      const frame = frameRef.current;
      if (frame && chart) {
        frame.dataset.lastClose = String(price);
        recordView(frame, chart);
      }
      onPrice?.(price);
    },
    [chart, onPrice],
  );

  const baseSource = synthetic ? subscribeSimCandles : subscribeCandles;
  const source = useMemo<CandleSource>(
    () => (sym, granularity, onCandle, onLoadingChange) =>
      baseSource(
        sym,
        granularity,
        (msg) => {
          onCandle(msg);
          // Counts the histories applied, so a refill after a reconnect can be observed.
          const frame = frameRef.current;
          if (frame && Array.isArray(msg.candles))
            frame.dataset.historyLoads = String(Number(frame.dataset.historyLoads ?? 0) + 1);
        },
        onLoadingChange,
      ),
    [baseSource],
  );
  useCandleFeed(chart, symbol, GRANULARITY, handlePrice, setLoading, source);

  const levelsRef = useRef(levels);
  levelsRef.current = levels;
  const key = levelsKey(levels);
  useEffect(() => {
    if (!chart) return;
    applyLevels(chart, drawn.current, levelsRef.current);
    const frame = frameRef.current;
    if (frame) frame.dataset.levels = [...drawn.current].join(" ");
  }, [chart, symbol, key]);

  return (
    <div
      ref={frameRef}
      className="varnel-chart"
      style={{ height }}
      data-symbol={symbol}
      data-loading={loading ? "true" : "false"}
      data-testid={testId}
    >
      <div ref={hostRef} className="varnel-chart-canvas" />
      {failed && (
        <div className="chart-loading" role="status">
          <span>Chart unavailable</span>
        </div>
      )}
      {loading && !failed && (
        <div className="chart-loading" role="status">
          <span className="chart-spinner" aria-hidden="true" />
          <span>{health === "online" ? `Loading ${symbol}…` : "Connecting to Deriv…"}</span>
        </div>
      )}
    </div>
  );
}
