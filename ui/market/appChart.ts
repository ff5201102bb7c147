// A chart kit chart set up the way every chart of the application is: UTC times, prices to 3
// decimals grouped like every other amount, the application's colours (following the theme) and
// room above and below the candles.
import type { Chart } from "klinecharts";
import { THOUSANDS_SEPARATOR } from "../shell/format";
import { followTheme, formatChartDate } from "./chartTheme";
import { chartKit } from "./kit";
import { registerLevelOverlay } from "./levelOverlay";

/** The kit's id of the pane holding the candles. */
export const CANDLE_PANE = "candle_pane";
// Boom and Crash prices are quoted to 3 decimals.
const PRICE_DECIMALS = 3;

/**
 * A new chart on `host`, or null when none can be made (no 2D canvas; the rest of the screen still
 * works). `stopTheme` ends the theme following; the caller disposes the chart with the kit.
 */
export function createAppChart(host: HTMLElement): { chart: Chart; stopTheme: () => void } | null {
  let created: Chart | null;
  try {
    // The level template exists before any chart does; later calls do nothing.
    registerLevelOverlay();
    // Prices group their digits like every other amount in the application, whatever the system language.
    created = chartKit().init(host, { timezone: "UTC", locale: "en-US", thousandsSeparator: THOUSANDS_SEPARATOR });
  } catch (err) {
    console.error("[Varnel] chart could not be created", err);
    created = null;
  }
  if (!created) return null;
  const stopTheme = followTheme(created);
  created.setTimezone("UTC");
  created.setPriceVolumePrecision(PRICE_DECIMALS, 0);
  created.setPaneOptions({ id: CANDLE_PANE, gap: { top: 0.08, bottom: 0.08 } });
  created.setCustomApi({ formatDate: formatChartDate });
  return { chart: created, stopTheme };
}
