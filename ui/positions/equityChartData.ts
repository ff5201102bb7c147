// The equity curve as bars for the chart kit, which draws bars at equal spacing in time order: a
// bar at 0 for the start of the period, then one per closed trade, each opening at the result
// before it. Times are made strictly increasing (trades closing in the same millisecond would
// otherwise share a bar).
import type { KLineData } from "klinecharts";
import type { Drawdown, EquityPoint } from "./historyStats";

export interface DrawdownMark {
  peak: { timestamp: number; value: number };
  trough: { timestamp: number; value: number };
  amount: number;
}

export interface EquityChartData {
  bars: KLineData[];
  drawdown: DrawdownMark | null;
}

export function equityChartData(points: readonly EquityPoint[], drawdown: Drawdown | null): EquityChartData {
  const first = points[0];
  if (!first) return { bars: [], drawdown: null };
  const bars: KLineData[] = [{ timestamp: first.time - 1000, open: 0, high: 0, low: 0, close: 0, volume: 0 }];
  let previous = 0;
  for (const p of points) {
    const last = bars[bars.length - 1] as KLineData;
    const timestamp = Math.max(p.time, last.timestamp + 1);
    bars.push({
      timestamp,
      open: previous,
      close: p.value,
      high: Math.max(previous, p.value),
      low: Math.min(previous, p.value),
      volume: 0,
    });
    previous = p.value;
  }
  let mark: DrawdownMark | null = null;
  if (drawdown !== null && drawdown.amount > 0) {
    const peak = bars[drawdown.peakIndex + 1];
    const trough = bars[drawdown.troughIndex + 1];
    if (peak && trough) {
      mark = {
        peak: { timestamp: peak.timestamp, value: peak.close },
        trough: { timestamp: trough.timestamp, value: trough.close },
        amount: drawdown.amount,
      };
    }
  }
  return { bars, drawdown: mark };
}
