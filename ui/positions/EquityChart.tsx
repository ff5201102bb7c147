// The period's equity curve on the chart kit used for prices, drawn as an area in the theme's
// colours, with the maximum drawdown marked from its high to its low.
import type { Chart, DeepPartial, OverlayTemplate, Styles } from "klinecharts";
import { useEffect, useMemo, useRef, useState } from "react";
import { followContainerSize } from "../market/chartSizing";
import { chartThemeStyles, followTheme } from "../market/chartTheme";
import { chartKit } from "../market/kit";
import { formatFixed, THOUSANDS_SEPARATOR } from "../shell/format";
import { equityChartData } from "./equityChartData";
import type { Drawdown, EquityPoint } from "./historyStats";

const DRAWDOWN_OVERLAY = "varnelDrawdown";
const DRAWDOWN_ID = "varnel-max-drawdown";

function token(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

/** The colour with an alpha part when it is a six-digit hex colour; otherwise as it is. */
function withAlpha(color: string, alphaHex: string): string {
  return /^#[0-9a-f]{6}$/i.test(color) ? `${color}${alphaHex}` : color;
}

function equityStyles(): DeepPartial<Styles> {
  const line = token("--blue", "#4B8DFF");
  return {
    ...chartThemeStyles(),
    candle: {
      type: "area" as Styles["candle"]["type"],
      area: {
        lineSize: 2,
        lineColor: line,
        value: "close",
        backgroundColor: [
          { offset: 0, color: withAlpha(line, "05") },
          { offset: 1, color: withAlpha(line, "40") },
        ],
      },
      priceMark: { high: { show: false }, low: { show: false }, last: { show: false } },
      tooltip: { showRule: "none" as Styles["candle"]["tooltip"]["showRule"] },
    },
  };
}

const drawdownTemplate: OverlayTemplate = {
  name: DRAWDOWN_OVERLAY,
  totalStep: 3,
  lock: true,
  needDefaultPointFigure: false,
  needDefaultXAxisFigure: false,
  needDefaultYAxisFigure: false,
  createPointFigures: ({ overlay, coordinates }) => {
    const [peak, trough] = coordinates;
    if (!peak || !trough) return [];
    const color = token("--sell", "#F6465D");
    const amount = typeof overlay.extendData === "number" ? overlay.extendData : 0;
    return [
      {
        type: "rect",
        ignoreEvent: true,
        attrs: { x: peak.x, y: peak.y, width: Math.max(1, trough.x - peak.x), height: Math.max(1, trough.y - peak.y) },
        styles: { style: "fill", color: withAlpha(color, "26") },
      },
      {
        type: "line",
        ignoreEvent: true,
        attrs: { coordinates: [peak, trough] },
        styles: { style: "dashed", color, size: 1, dashedValue: [4, 3] },
      },
      {
        type: "text",
        ignoreEvent: true,
        attrs: { x: trough.x, y: trough.y + 4, text: `Max drawdown -${formatFixed(amount, 2)}`, align: "right", baseline: "top" },
        styles: { color, backgroundColor: "transparent", size: 11 },
      },
    ];
  },
};

let registered = false;

// Room the price axis takes on the right, roughly; the bars share the rest.
const AXIS_ROOM = 70;
const PAD_BARS = 1;

/** Spreads the curve over the whole width: a period has few trades, far fewer than a price chart's candles. */
function fitBars(chart: Chart, host: HTMLElement, count: number): void {
  if (count === 0 || host.clientWidth === 0) return;
  const space = (host.clientWidth - AXIS_ROOM) / (count + PAD_BARS);
  chart.setOffsetRightDistance(space / 2);
  // The kit refuses a bar space outside 1 to 50.
  chart.setBarSpace(Math.max(2, Math.min(50, space)));
  chart.scrollToRealTime();
}

export function EquityChart({ points, drawdown }: { points: readonly EquityPoint[]; drawdown: Drawdown | null }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const [chart, setChart] = useState<Chart | null>(null);
  const data = useMemo(() => equityChartData(points, drawdown), [points, drawdown]);

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return undefined;
    let created: Chart | null = null;
    try {
      if (!registered) {
        chartKit().registerOverlay(drawdownTemplate);
        registered = true;
      }
      created = chartKit().init(host, { locale: "en-US", thousandsSeparator: THOUSANDS_SEPARATOR });
    } catch (err) {
      console.error("[Varnel] equity chart could not be created", err);
    }
    if (!created) return undefined;
    const made = created;
    made.setPriceVolumePrecision(2, 0);
    // The theme's grid and axes, and the curve's own colours, now and on every theme switch.
    const stopTheme = followTheme({ setStyles: () => made.setStyles(equityStyles()) });
    const stopSizing = followContainerSize(host, made, () => fitBars(made, host, made.getDataList().length));
    setChart(made);
    return () => {
      stopSizing();
      stopTheme();
      chartKit().dispose(host);
      setChart(null);
    };
  }, []);

  useEffect(() => {
    if (!chart) return;
    chart.applyNewData(data.bars);
    if (hostRef.current) fitBars(chart, hostRef.current, data.bars.length);
    chart.removeOverlay({ id: DRAWDOWN_ID });
    if (data.drawdown) {
      chart.createOverlay({
        id: DRAWDOWN_ID,
        name: DRAWDOWN_OVERLAY,
        points: [data.drawdown.peak, data.drawdown.trough],
        extendData: data.drawdown.amount,
        lock: true,
      });
    }
  }, [chart, data]);

  return (
    <div
      className="pos-equity-chart"
      data-testid="equity-chart"
      data-points={data.bars.length}
      data-drawdown={data.drawdown === null ? "" : data.drawdown.amount.toFixed(2)}
    >
      <div ref={hostRef} className="pos-equity-host" />
    </div>
  );
}
