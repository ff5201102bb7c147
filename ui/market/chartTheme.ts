// Chart styling that follows the application's theme, and the date formatting installed into every
// chart. Colours are read from the theme tokens on the root element, so a theme switch recolours
// existing charts without recreating them.
import type { Chart, DeepPartial, Styles, TooltipShowRule } from "klinecharts";

/** Used only when the stylesheet does not define a token (before it loads, or in tests). */
const FALLBACK_DARK: Record<string, string> = {
  "--line-soft": "rgba(255,255,255,0.06)",
  "--line": "rgba(255,255,255,0.12)",
  "--buy": "#22c55e",
  "--sell": "#ef4444",
  "--faint": "#6b7685",
  "--raised": "#1b2130",
  "--text": "#e8edf5",
};
const FALLBACK_LIGHT: Record<string, string> = {
  "--line-soft": "rgba(15,23,42,0.06)",
  "--line": "rgba(15,23,42,0.14)",
  "--buy": "#16a34a",
  "--sell": "#dc2626",
  "--faint": "#8a94a6",
  "--raised": "#ffffff",
  "--text": "#0f172a",
};

function token(root: HTMLElement, name: string): string {
  const value = getComputedStyle(root).getPropertyValue(name).trim();
  if (value) return value;
  const fallback = root.getAttribute("data-theme") === "light" ? FALLBACK_LIGHT : FALLBACK_DARK;
  return fallback[name] ?? "#888";
}

export function chartThemeStyles(root: HTMLElement = document.documentElement): DeepPartial<Styles> {
  const buy = token(root, "--buy");
  const sell = token(root, "--sell");
  const line = token(root, "--line");
  const faint = token(root, "--faint");
  const crosshairText = {
    backgroundColor: token(root, "--raised"),
    borderColor: token(root, "--raised"),
    color: token(root, "--text"),
  };
  return {
    grid: {
      horizontal: { color: token(root, "--line-soft") },
      vertical: { show: false },
    },
    candle: {
      bar: {
        upColor: buy,
        upBorderColor: buy,
        upWickColor: buy,
        downColor: sell,
        downBorderColor: sell,
        downWickColor: sell,
      },
      priceMark: { last: { upColor: buy, downColor: sell } },
      tooltip: { showRule: "follow_cross" as TooltipShowRule },
    },
    xAxis: { axisLine: { color: line }, tickText: { color: faint } },
    yAxis: { axisLine: { color: line }, tickText: { color: faint } },
    crosshair: {
      horizontal: { line: { color: faint }, text: crosshairText },
      vertical: { line: { color: faint }, text: crosshairText },
    },
  };
}

export function applyChartTheme(chart: Pick<Chart, "setStyles">): void {
  chart.setStyles(chartThemeStyles());
}

// One watcher on the root's data-theme serves every live chart.
const themedCharts = new Set<Pick<Chart, "setStyles">>();
let themeObserver: MutationObserver | null = null;

/** Applies the theme now and on every later theme switch, until the returned function is called. */
export function followTheme(chart: Pick<Chart, "setStyles">): () => void {
  applyChartTheme(chart);
  themedCharts.add(chart);
  if (!themeObserver && typeof MutationObserver !== "undefined") {
    themeObserver = new MutationObserver(() => {
      for (const c of themedCharts) applyChartTheme(c);
    });
    themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  }
  return () => {
    themedCharts.delete(chart);
    if (themedCharts.size === 0 && themeObserver) {
      themeObserver.disconnect();
      themeObserver = null;
    }
  };
}

const two = (n: number): string => String(n).padStart(2, "0");

/** Substitutes the UTC parts of the timestamp into the pattern ("YYYY", "MM", "DD", "HH", "mm", once each). */
export function formatUtcPattern(timestamp: number, pattern: string): string {
  const d = new Date(timestamp);
  return pattern
    .replace("YYYY", String(d.getUTCFullYear()))
    .replace("MM", two(d.getUTCMonth() + 1))
    .replace("DD", two(d.getUTCDate()))
    .replace("HH", two(d.getUTCHours()))
    .replace("mm", two(d.getUTCMinutes()));
}

/**
 * Date formatter for every chart (the kit passes its formatter, the timestamp, the pattern and the
 * label kind). Axis, tooltip and crosshair labels all go through the pattern in UTC: on one-minute
 * candles a month and year alone would not tell the user which candle they point at.
 */
export function formatChartDate(_format: Intl.DateTimeFormat, timestamp: number, pattern: string, _kind?: number): string {
  return formatUtcPattern(timestamp, pattern);
}
