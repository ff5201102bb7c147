// A stand-in for the chart kit's chart in unit tests: overlays by id with their callbacks, panes of
// indicators and a data list. It refuses what the kit refuses: a repeated id or an unknown overlay.
import type { KLineData, Overlay, OverlayCreate, OverlayRemove, PaneOptions } from "klinecharts";
import type { ControllerChart } from "./chartController";

const KNOWN_OVERLAYS = new Set([
  "horizontalStraightLine",
  "segment",
  "rayLine",
  "fibonacciLine",
  "priceChannelLine",
  "varnelLevel",
]);

export class FakeChart {
  overlays = new Map<string, OverlayCreate & { id: string }>();
  /** Indicator names per pane id. */
  panes = new Map<string, string[]>();
  paneHeights = new Map<string, number | undefined>();
  indicatorCalls: string[] = [];
  data: KLineData[] = [];
  private next = 1;

  createOverlay(value: OverlayCreate): string | null {
    const id = value.id ?? `overlay_${this.next++}`;
    if (this.overlays.has(id) || !KNOWN_OVERLAYS.has(value.name)) return null;
    this.overlays.set(id, { ...value, id });
    return id;
  }

  removeOverlay(remove?: OverlayRemove): void {
    for (const [id, o] of [...this.overlays]) {
      const match =
        remove?.id !== undefined ? id === remove.id : remove?.groupId !== undefined ? o.groupId === remove.groupId : true;
      if (!match) continue;
      this.overlays.delete(id);
      o.onRemoved?.({ overlay: this.asOverlay(o) });
    }
  }

  getOverlayById(id: string): Overlay | null {
    const o = this.overlays.get(id);
    return o ? this.asOverlay(o) : null;
  }

  createIndicator(name: string, isStack?: boolean, options?: PaneOptions): string | null {
    this.indicatorCalls.push(name);
    const pane = options?.id ?? `pane_${this.next++}`;
    const names = this.panes.get(pane) ?? [];
    if (isStack !== true && options?.id === undefined) this.paneHeights.set(pane, options?.height);
    this.panes.set(pane, [...names, name]);
    return pane;
  }

  removeIndicator(pane: string, name?: string): void {
    const rest = (this.panes.get(pane) ?? []).filter((n) => n !== name);
    if (rest.length === 0 && pane !== "candle_pane") {
      this.panes.delete(pane);
      this.paneHeights.delete(pane);
    } else this.panes.set(pane, rest);
  }

  getDataList(): KLineData[] {
    return this.data;
  }

  /** The user finishes the drawing `id` at these points. */
  finish(id: string, points: Overlay["points"]): void {
    const o = this.overlays.get(id);
    if (!o) throw new Error(`no overlay ${id}`);
    o.points = points;
    o.onDrawEnd?.({ overlay: this.asOverlay(o) });
  }

  /** The user drags the drawing `id` to these points. */
  drag(id: string, points: Overlay["points"]): void {
    const o = this.overlays.get(id);
    if (!o) throw new Error(`no overlay ${id}`);
    o.points = points;
    o.onPressedMoveEnd?.({ overlay: this.asOverlay(o) });
  }

  userOverlayIds(): string[] {
    return [...this.overlays.values()].filter((o) => o.groupId === "user").map((o) => o.id);
  }

  private asOverlay(o: OverlayCreate & { id: string }): Overlay {
    return { extendData: undefined, styles: null, points: [], ...o } as unknown as Overlay;
  }

  asChart(): ControllerChart {
    return this as unknown as ControllerChart;
  }
}
