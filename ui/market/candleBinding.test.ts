import { describe, expect, it, vi } from "vitest";
import type { KLineData } from "klinecharts";
import { bindCandleSource } from "./candleBinding";
import type { CandleListener, CandleSource, LoadingListener } from "./types";

function fakeChart() {
  const calls: Array<["apply", KLineData[]] | ["update", KLineData]> = [];
  return {
    calls,
    applyNewData: (bars: KLineData[]) => void calls.push(["apply", bars]),
    updateData: (bar: KLineData) => void calls.push(["update", bar]),
  };
}

function fakeSource() {
  const state: { onCandle?: CandleListener; onLoading?: LoadingListener; released: number; args?: unknown[] } = { released: 0 };
  const source: CandleSource = (symbol, granularity, onCandle, onLoading) => {
    state.args = [symbol, granularity];
    state.onCandle = onCandle;
    if (onLoading) state.onLoading = onLoading;
    return () => void (state.released += 1);
  };
  return { source, state };
}

describe("candle binding", () => {
  it("replaces the data with the history, updates the newest bar, reports closes and passes loading through", () => {
    const chart = fakeChart();
    const { source, state } = fakeSource();
    const prices: number[] = [];
    const loading: boolean[] = [];
    const release = bindCandleSource(
      chart,
      "BOOM500",
      60,
      () => (p) => prices.push(p),
      () => (l) => loading.push(l),
      source,
    );
    expect(state.args).toEqual(["BOOM500", 60]);
    state.onLoading?.(true);
    state.onCandle?.({
      candles: [
        { epoch: 60, open: "1.5", high: "2", low: "1", close: "1.75" },
        { epoch: 120, open: 2, high: 3, low: 2, close: 2.5 },
      ],
    });
    state.onLoading?.(false);
    state.onCandle?.({ ohlc: { open_time: "120", open: "2", high: "3.5", low: "2", close: "3.25", granularity: 60 } });
    state.onCandle?.({ msg_type: "ping" });
    expect(chart.calls).toEqual([
      [
        "apply",
        [
          { timestamp: 60_000, open: 1.5, high: 2, low: 1, close: 1.75 },
          { timestamp: 120_000, open: 2, high: 3, low: 2, close: 2.5 },
        ],
      ],
      ["update", { timestamp: 120_000, open: 2, high: 3.5, low: 2, close: 3.25 }],
    ]);
    expect(prices).toEqual([2.5, 3.25]);
    expect(loading).toEqual([true, false]);

    release();
    release();
    expect(state.released).toBe(1);
    state.onCandle?.({ ohlc: { open_time: 180, open: 1, high: 1, low: 1, close: 1 } });
    expect(chart.calls).toHaveLength(2);
  });

  it("empties the chart on an empty history and reports no price", () => {
    const chart = fakeChart();
    const { source, state } = fakeSource();
    const onPrice = vi.fn();
    bindCandleSource(
      chart,
      "CRASH500",
      60,
      () => onPrice,
      () => undefined,
      source,
    );
    state.onCandle?.({ candles: [] });
    expect(chart.calls).toEqual([["apply", []]]);
    expect(onPrice).not.toHaveBeenCalled();
  });
});
