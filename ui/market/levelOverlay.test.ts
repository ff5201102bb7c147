import { describe, expect, it } from "vitest";
import type { OverlayCreate, OverlayRemove } from "klinecharts";
import { applyLevels, clearLevels, levelOverlayTemplate, levelsKey, levelText, type LevelChart } from "./levelOverlay";
import type { Level } from "./types";

/** Keeps the overlays a chart would hold, by id. */
function fakeChart() {
  const overlays = new Map<string, OverlayCreate>();
  const chart: LevelChart = {
    createOverlay: (value) => {
      const o = value as OverlayCreate;
      overlays.set(o.id ?? "", o);
      return o.id ?? null;
    },
    removeOverlay: (remove) => {
      overlays.delete((remove as OverlayRemove).id ?? "");
    },
  };
  return { chart, overlays };
}

const level = (id: string, price: number, color = "#22c55e", label = ""): Level => ({ id, price, color, label });

describe("price levels", () => {
  it("draws two levels at one price and removes exactly the one dropped from the list", () => {
    const { chart, overlays } = fakeChart();
    const drawn = new Set<string>();
    applyLevels(chart, drawn, [level("entry-1", 2920.5, "#888", "Entry"), level("tp-1", 2920.5, "#22c55e", "TP")]);
    expect([...overlays.keys()]).toEqual(["entry-1", "tp-1"]);
    const entry = overlays.get("entry-1");
    expect(entry).toMatchObject({
      name: "varnelLevel",
      lock: true,
      points: [{ value: 2920.5 }],
      extendData: { label: "Entry" },
      styles: { line: { color: "#888", style: "dashed", size: 1 }, text: { color: "#fff", backgroundColor: "#888" } },
    });

    applyLevels(chart, drawn, [level("tp-1", 2920.5)]);
    expect([...overlays.keys()]).toEqual(["tp-1"]);
    expect([...drawn]).toEqual(["tp-1"]);
  });

  it("leaves a drawn id alone when its price changes; a new id draws anew", () => {
    const { chart, overlays } = fakeChart();
    const drawn = new Set<string>();
    applyLevels(chart, drawn, [level("sl", 100)]);
    const first = overlays.get("sl");
    applyLevels(chart, drawn, [level("sl", 101)]);
    expect(overlays.get("sl")).toBe(first);
    applyLevels(chart, drawn, [level("sl-101", 101)]);
    expect([...overlays.keys()]).toEqual(["sl-101"]);
  });

  it("clears every drawn level so the same ids draw again after a market switch", () => {
    const { chart, overlays } = fakeChart();
    const drawn = new Set<string>();
    const list = [level("a", 1), level("b", 2)];
    applyLevels(chart, drawn, list);
    clearLevels(chart, drawn);
    expect(overlays.size).toBe(0);
    applyLevels(chart, drawn, list);
    expect([...overlays.keys()]).toEqual(["a", "b"]);
  });

  it("ignores a change of label alone when deciding to reapply", () => {
    expect(levelsKey([level("a", 1, "#f00", "Entry")])).toBe(levelsKey([level("a", 1, "#f00", "Buy 2")]));
    expect(levelsKey([level("a", 1)])).not.toBe(levelsKey([level("a", 1.5)]));
  });

  it.each([
    { label: "TP", price: 2920.5, precision: 2, text: "TP 2,920.50" },
    { label: "", price: 2920.5, precision: 3, text: "2,920.500" },
    { label: "SL", price: 7, precision: undefined, text: "SL 7.000" },
    { label: "Entry", price: 12920.5, precision: 3, text: "Entry 12,920.500" },
  ])("labels a level as $text", ({ label, price, precision, text }) => {
    expect(levelText(label, price, precision)).toBe(text);
  });

  it("draws a full-width line and a bottom-aligned label at the pane's left edge for a point without time", () => {
    const create = levelOverlayTemplate.createPointFigures;
    if (!create) throw new Error("template draws nothing");
    const figures = create({
      overlay: { points: [{ value: 10 }], extendData: { label: "Entry" } },
      coordinates: [{ x: Number.NaN, y: 40 }],
      bounding: { width: 500, height: 300, left: 0, right: 0, top: 0, bottom: 0 },
      precision: { price: 2 },
    } as unknown as Parameters<typeof create>[0]);
    expect(figures).toEqual([
      {
        type: "line",
        attrs: {
          coordinates: [
            { x: 0, y: 40 },
            { x: 500, y: 40 },
          ],
        },
      },
      { type: "text", ignoreEvent: true, attrs: { x: 0, y: 40, text: "Entry 10.00", baseline: "bottom" } },
    ]);
  });
});
