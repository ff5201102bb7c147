// The labelled horizontal price level drawn on charts, and the diffing that keeps a chart's drawn
// levels in step with its caller's list.
import type { Chart, LineType, OverlayTemplate } from "klinecharts";
import { formatFixed } from "../shell/format";
import { chartKit } from "./kit";
import type { Level } from "./types";

export const LEVEL_OVERLAY = "varnelLevel";

/** Text of a level: its label, a space and the price; the price alone when the label is empty. */
export function levelText(label: unknown, price: number, precision: number | undefined): string {
  // Grouped like the price axis beside it.
  const priceText = formatFixed(price, typeof precision === "number" && precision >= 0 ? precision : 3);
  return typeof label === "string" && label !== "" ? `${label} ${priceText}` : priceText;
}

export const levelOverlayTemplate: OverlayTemplate = {
  name: LEVEL_OVERLAY,
  totalStep: 2,
  needDefaultPointFigure: true,
  needDefaultXAxisFigure: true,
  needDefaultYAxisFigure: true,
  createPointFigures: ({ overlay, coordinates, bounding, precision }) => {
    const at = coordinates[0];
    if (!at) return [];
    const point = overlay.points[0];
    // A point without time has no x of its own: the label sits at the pane's left edge.
    const x = point?.timestamp === undefined || !Number.isFinite(at.x) ? 0 : at.x;
    const price = typeof point?.value === "number" ? point.value : 0;
    const extend: unknown = overlay.extendData;
    const label = typeof extend === "object" && extend !== null ? (extend as { label?: unknown }).label : extend;
    return [
      {
        type: "line",
        attrs: {
          coordinates: [
            { x: 0, y: at.y },
            { x: bounding.width, y: at.y },
          ],
        },
      },
      {
        type: "text",
        ignoreEvent: true,
        attrs: { x, y: at.y, text: levelText(label, price, precision.price), baseline: "bottom" },
      },
    ];
  },
};

let registered = false;

/** Registers the level overlay with the chart kit once for the whole UI; later calls do nothing. */
export function registerLevelOverlay(): void {
  if (registered) return;
  chartKit().registerOverlay(levelOverlayTemplate);
  registered = true;
}

export type LevelChart = Pick<Chart, "createOverlay" | "removeOverlay">;

/** Identity of a level list for reapplying: a change of a label alone does not count. */
export function levelsKey(levels: readonly Level[]): string {
  return JSON.stringify(levels.map((l) => [l.id, l.price, l.color]));
}

/**
 * Brings the drawn overlays in line with `levels`: removes ids no longer listed, draws ids not yet
 * drawn. A drawn id is left alone even if its price or colour changed; callers that move a level
 * give it a new id.
 */
export function applyLevels(chart: LevelChart, drawn: Set<string>, levels: readonly Level[]): void {
  const wanted = new Set(levels.map((l) => l.id));
  for (const id of [...drawn]) {
    if (!wanted.has(id)) {
      chart.removeOverlay({ id });
      drawn.delete(id);
    }
  }
  for (const level of levels) {
    if (drawn.has(level.id)) continue;
    chart.createOverlay({
      name: LEVEL_OVERLAY,
      id: level.id,
      lock: true,
      points: [{ value: level.price }],
      extendData: { label: level.label },
      styles: {
        line: { color: level.color, style: "dashed" as LineType, size: 1 },
        text: { color: "#fff", backgroundColor: level.color, borderColor: level.color },
      },
    });
    drawn.add(level.id);
  }
}

/** Removes every drawn level and forgets the ids (used when the chart switches market). */
export function clearLevels(chart: LevelChart, drawn: Set<string>): void {
  for (const id of drawn) chart.removeOverlay({ id });
  drawn.clear();
}
