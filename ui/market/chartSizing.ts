// Keeps a chart sized to its container. A screen hidden with display none measures zero; the chart
// kit measures its container again on every candle update, so while hidden it squeezes its plot to
// nothing and the newest candles slide off behind the price axis. When the container shows again
// the chart is resized and brought back to the newest candle. A user who scrolled back into history
// while the chart stayed on screen keeps their place through ordinary resizes.
import type { Chart } from "klinecharts";

export type SizedChart = Pick<Chart, "resize" | "scrollToRealTime">;

function collapsed(host: HTMLElement): boolean {
  return host.clientWidth === 0 || host.clientHeight === 0;
}

/**
 * Resizes `chart` whenever the window or `host` changes size, skipping zero sizes; `onResized`
 * runs after each resize. Returns the function that stops watching.
 */
export function followContainerSize(host: HTMLElement, chart: SizedChart, onResized?: () => void): () => void {
  let hidden = collapsed(host);
  const update = () => {
    if (collapsed(host)) {
      hidden = true;
      return;
    }
    chart.resize();
    if (hidden) {
      hidden = false;
      chart.scrollToRealTime();
    }
    onResized?.();
  };
  window.addEventListener("resize", update);
  const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
  observer?.observe(host);
  return () => {
    window.removeEventListener("resize", update);
    observer?.disconnect();
  };
}
