// Auto-draw: the overlays that mark the found support, resistance and Fibonacci span, and the gate
// that lets a chart redraw them at most once every 30 s.
import type { LineType, OverlayCreate } from "klinecharts";
import { LEVEL_OVERLAY } from "../market/levelOverlay";
import type { FoundLevels } from "./levels";

export const AUTO_GROUP = "auto";
export const AUTO_DRAW_INTERVAL_MS = 30_000;
export const RESISTANCE_COLOR = "#e0954f";
export const SUPPORT_COLOR = "#5b8bd6";

function levelOverlay(id: string, price: number, label: string, color: string): OverlayCreate {
  return {
    name: LEVEL_OVERLAY,
    id,
    groupId: AUTO_GROUP,
    lock: true,
    points: [{ value: price }],
    extendData: { label },
    styles: {
      line: { color, style: "dashed" as LineType, size: 1 },
      text: { color: "#fff", backgroundColor: color, borderColor: color },
    },
  };
}

/** The overlays of one auto-draw run, in drawing order. */
export function autoDrawOverlays(found: FoundLevels): OverlayCreate[] {
  const out: OverlayCreate[] = [];
  found.resistance.forEach((c, k) =>
    out.push(levelOverlay(`auto-R-${k}`, c.price, `R${k + 1} · ${c.touches}x`, RESISTANCE_COLOR)),
  );
  found.support.forEach((c, k) => out.push(levelOverlay(`auto-S-${k}`, c.price, `S${k + 1} · ${c.touches}x`, SUPPORT_COLOR)));
  if (found.fib) {
    const { from, to } = found.fib;
    out.push({
      name: "fibonacciLine",
      id: "auto-fib",
      groupId: AUTO_GROUP,
      lock: true,
      points: [from, to].map((p) => ({ dataIndex: p.index, timestamp: p.time, value: p.price })),
      styles: { line: { style: "dashed" as LineType } },
    });
  }
  return out;
}

/**
 * At most one run per interval. A chart without candles yet is not a run: otherwise the run made
 * as the chart opens, before its history arrives, would hold back the first real one for 30 s.
 */
export class AutoDrawGate {
  private last: number | null = null;

  constructor(
    private readonly now: () => number = Date.now,
    private readonly interval: number = AUTO_DRAW_INTERVAL_MS,
  ) {}

  /** Whether a run may happen now; when it may, it is counted as done. */
  tryRun(barCount: number): boolean {
    if (barCount === 0) return false;
    const t = this.now();
    if (this.last !== null && t - this.last < this.interval) return false;
    this.last = t;
    return true;
  }
}
