// What the chart page does to one chart of one market and candle length: restores and stores the
// user's drawings, runs the drawing tools, keeps indicators on the chart, and auto-draws levels.
// The chart is handed in, so the logic is tested against a fake one.
import type { Chart, Overlay, OverlayCreate, OverlayEventCallback } from "klinecharts";
import { AUTO_GROUP, AutoDrawGate, autoDrawOverlays } from "./autoDraw";
import { CANDLE_PANE, INDICATORS, SUB_PANE_HEIGHT, type DrawingTool } from "./chartConfig";
import type { ChartStorage } from "./chartStorage";
import { parseDrawing, type SavedDrawing } from "./drawingFile";
import { findLevels, type Bar } from "./levels";

export const USER_GROUP = "user";

export type ControllerChart = Pick<
  Chart,
  "createOverlay" | "removeOverlay" | "getOverlayById" | "createIndicator" | "removeIndicator" | "getDataList"
>;

export interface ControllerDeps {
  chart: ControllerChart;
  storage: ChartStorage;
  /** `{market}:{timeframe}` of this chart. */
  key: string;
  now?: () => number;
  /** The active tool or a stored value changed. */
  onChange?: () => void;
}

/** A drawing as it is stored: the overlay's id, tool, points, extra data and styles. */
export function snapshotOverlay(overlay: Pick<Overlay, "id" | "name" | "points" | "extendData" | "styles">): SavedDrawing {
  const drawing: SavedDrawing = {
    id: overlay.id,
    name: overlay.name,
    points: overlay.points.map((p) => {
      const point: SavedDrawing["points"][number] = { value: Number(p.value) };
      if (typeof p.timestamp === "number") point.timestamp = p.timestamp;
      if (typeof p.dataIndex === "number") point.dataIndex = p.dataIndex;
      return point;
    }),
  };
  if (overlay.extendData !== undefined && overlay.extendData !== null) drawing.extendData = overlay.extendData;
  if (overlay.styles) drawing.styles = JSON.parse(JSON.stringify(overlay.styles)) as Record<string, unknown>;
  return drawing;
}

function storedId(entry: unknown): unknown {
  return typeof entry === "object" && entry !== null ? (entry as { id?: unknown }).id : undefined;
}

export class ChartController {
  /** The tool whose drawing is in progress, or null (the cursor). */
  activeTool: string | null = null;
  /** Why each stored drawing of this chart that could not be shown was skipped; they stay stored. */
  skippedReasons: string[] = [];
  /** A write to storage was refused; what the user did is on the chart but not kept. */
  saveFailed = false;
  private progressId: string | null = null;
  private readonly mainOn = new Set<string>();
  private readonly subPanes = new Map<string, string>();
  private readonly gate: AutoDrawGate;
  private historyHandled = false;
  /** Overlays the last auto-draw run put on the chart. */
  autoCount = 0;

  constructor(private readonly deps: ControllerDeps) {
    this.gate = new AutoDrawGate(deps.now);
  }

  private get chart(): ControllerChart {
    return this.deps.chart;
  }

  private changed(): void {
    this.deps.onChange?.();
  }

  private stored(): unknown[] {
    return this.deps.storage.drawings(this.deps.key);
  }

  private writeList(list: readonly unknown[]): void {
    if (!this.deps.storage.setDrawings(this.deps.key, list)) this.saveFailed = true;
    this.changed();
  }

  private readonly onStore: OverlayEventCallback = ({ overlay }) => {
    this.store(snapshotOverlay(overlay));
    return false;
  };

  private readonly onDrawEnd: OverlayEventCallback = (event) => {
    this.progressId = null;
    this.activeTool = null;
    this.onStore(event);
    return false;
  };

  private readonly onRemoved: OverlayEventCallback = ({ overlay }) => {
    if (overlay.id === this.progressId) return false;
    const list = this.stored();
    const kept = list.filter((entry) => storedId(entry) !== overlay.id);
    if (kept.length !== list.length) this.writeList(kept);
    return false;
  };

  private callbacks(): Pick<OverlayCreate, "onDrawEnd" | "onPressedMoveEnd" | "onRemoved"> {
    return { onDrawEnd: this.onDrawEnd, onPressedMoveEnd: this.onStore, onRemoved: this.onRemoved };
  }

  /** Replaces the stored drawing with the same id, or appends it. */
  private store(drawing: SavedDrawing): void {
    const list = this.stored();
    const at = list.findIndex((entry) => storedId(entry) === drawing.id);
    if (at >= 0) list[at] = drawing;
    else list.push(drawing);
    this.writeList(list);
  }

  /**
   * Puts the stored drawings on the chart. One that cannot be shown (unreadable, an unknown tool,
   * or refused by the chart) is skipped but stays stored: a later version or a repaired entry may
   * show it again, and deleting the user's work on a passing failure cannot be undone.
   */
  restore(): number {
    const reasons: string[] = [];
    for (const entry of this.stored()) {
      const parsed = parseDrawing(entry);
      if (!parsed.ok) {
        reasons.push(parsed.reason);
        continue;
      }
      try {
        const id = this.chart.createOverlay({ ...parsed.value, groupId: USER_GROUP, ...this.callbacks() });
        if (typeof id !== "string") reasons.push("the chart refused it");
      } catch (err) {
        reasons.push(err instanceof Error ? err.message : String(err));
      }
    }
    this.skippedReasons = reasons;
    return reasons.length;
  }

  /** The stored drawings that are readable, for an export. */
  savedDrawings(): SavedDrawing[] {
    return this.stored().flatMap((entry) => {
      const parsed = parseDrawing(entry);
      return parsed.ok ? [parsed.value] : [];
    });
  }

  /** Drawings of the user shown on the chart. */
  shownCount(): number {
    return this.stored().filter((entry) => {
      const id = storedId(entry);
      return typeof id === "string" && this.chart.getOverlayById(id) !== null;
    }).length;
  }

  /** Ends the drawing in progress, removing its unfinished overlay. */
  cancelDrawing(): void {
    const id = this.progressId;
    this.progressId = null;
    if (id !== null) this.chart.removeOverlay({ id });
    if (this.activeTool !== null) {
      this.activeTool = null;
      this.changed();
    }
  }

  /** Starts a new drawing with the tool, in the colour and thickness given; the cursor only cancels. */
  startTool(tool: DrawingTool, color: string, size: number): void {
    this.cancelDrawing();
    if (tool.name === null) return;
    const id = this.chart.createOverlay({
      name: tool.name,
      groupId: USER_GROUP,
      styles: {
        line: { color, size },
        point: { color, borderColor: color, activeColor: color, activeBorderColor: color },
      },
      ...this.callbacks(),
    });
    if (typeof id !== "string") return;
    this.progressId = id;
    this.activeTool = tool.id;
    this.changed();
  }

  /** Removes the newest drawing shown on the chart (and so from storage). */
  removeLast(): void {
    this.cancelDrawing();
    const list = this.stored();
    for (let i = list.length - 1; i >= 0; i -= 1) {
      const id = storedId(list[i]);
      if (typeof id === "string" && this.chart.getOverlayById(id) !== null) {
        this.chart.removeOverlay({ id });
        // The removal callback stores the rest; write once more in case the chart gave none.
        this.writeList(this.stored().filter((entry) => storedId(entry) !== id));
        return;
      }
    }
  }

  /** Removes every drawing of this chart, also the ones that could not be shown. */
  clearAll(): void {
    this.cancelDrawing();
    this.chart.removeOverlay({ groupId: USER_GROUP });
    this.skippedReasons = [];
    this.writeList([]);
  }

  indicatorsOnChart(): string[] {
    return INDICATORS.filter((i) => this.mainOn.has(i.id) || this.subPanes.has(i.id)).map((i) => i.id);
  }

  private addIndicator(id: string): void {
    const def = INDICATORS.find((i) => i.id === id);
    if (!def || this.mainOn.has(id) || this.subPanes.has(id)) return;
    if (def.pane === "main") {
      if (this.chart.createIndicator(id, true, { id: CANDLE_PANE }) !== null) this.mainOn.add(id);
    } else {
      const pane = this.chart.createIndicator(id, false, { height: SUB_PANE_HEIGHT });
      if (typeof pane === "string") this.subPanes.set(id, pane);
    }
  }

  private removeIndicator(id: string): void {
    if (this.mainOn.delete(id)) this.chart.removeIndicator(CANDLE_PANE, id);
    const pane = this.subPanes.get(id);
    if (pane !== undefined) {
      this.subPanes.delete(id);
      this.chart.removeIndicator(pane, id);
    }
  }

  /** Switches an indicator on or off and stores the enabled set; returns it. */
  toggleIndicator(id: string, enabled: readonly string[]): string[] {
    const on = enabled.includes(id);
    if (on) this.removeIndicator(id);
    else this.addIndicator(id);
    const next = on ? enabled.filter((x) => x !== id) : [...enabled, id];
    if (!this.deps.storage.setIndicators(next)) this.saveFailed = true;
    this.changed();
    return next;
  }

  /**
   * The chart has its first history: add the enabled indicators, once per chart, skipping any the
   * user switched on while it loaded (the kit would stack a second copy).
   */
  historyArrived(enabled: readonly string[]): void {
    if (this.historyHandled) return;
    this.historyHandled = true;
    for (const id of enabled) this.addIndicator(id);
  }

  /** Draws the found levels anew, unless a run happened less than 30 s ago or there are no candles. */
  autoDraw(): boolean {
    const bars = this.chart.getDataList() as Bar[];
    if (!this.gate.tryRun(bars.length)) return false;
    this.chart.removeOverlay({ groupId: AUTO_GROUP });
    const overlays = autoDrawOverlays(findLevels(bars));
    for (const overlay of overlays) this.chart.createOverlay(overlay);
    this.autoCount = overlays.length;
    return true;
  }

  clearAutoDraw(): void {
    this.chart.removeOverlay({ groupId: AUTO_GROUP });
    this.autoCount = 0;
  }
}
