import { describe, expect, it } from "vitest";
import { ChartController } from "./chartController";
import { DRAWING_TOOLS, DRAW_COLORS, type DrawingTool } from "./chartConfig";
import { ChartStorage, chartKey, memoryStore, userStorageKey, type KeyValueStore } from "./chartStorage";
import { FakeChart } from "./fakeChart";

const tool = (id: string): DrawingTool => {
  const found = DRAWING_TOOLS.find((t) => t.id === id);
  if (!found) throw new Error(id);
  return found;
};

const BOOM_1M = chartKey("BOOM500", "1m");
const at = (value: number, timestamp = 1_700_000_000_000) => ({ timestamp, dataIndex: 0, value });

function open(storage: ChartStorage, key = BOOM_1M) {
  const chart = new FakeChart();
  const controller = new ChartController({ chart: chart.asChart(), storage, key });
  controller.restore();
  return { chart, controller };
}

/** Draws a trendline through the tool, as the user would, and returns its id. */
function drawSegment(chart: FakeChart, controller: ChartController, from: number, to: number): string {
  controller.startTool(tool("segment"), "#FFB224", 3);
  const id = chart.userOverlayIds().at(-1) as string;
  chart.finish(id, [at(from), at(to, 1_700_000_060_000)]);
  return id;
}

describe("ChartController drawings", () => {
  it("stores a finished drawing with its styles and shows it again on the same chart only", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const first = open(storage);
    const id = drawSegment(first.chart, first.controller, 100, 110);
    expect(first.controller.activeTool).toBeNull();

    const again = open(storage);
    const shown = again.chart.getOverlayById(id);
    expect(shown?.points).toEqual([at(100), at(110, 1_700_000_060_000)]);
    expect(shown?.styles).toMatchObject({ line: { color: "#FFB224", size: 3 } });
    expect(open(storage, chartKey("BOOM500", "5m")).chart.userOverlayIds()).toEqual([]);
    expect(open(storage, chartKey("CRASH500", "1m")).chart.userOverlayIds()).toEqual([]);
  });

  it("updates a moved drawing under its id and forgets one removed through the chart", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const first = open(storage);
    const a = drawSegment(first.chart, first.controller, 100, 110);
    const b = drawSegment(first.chart, first.controller, 200, 210);

    const again = open(storage);
    again.chart.drag(a, [at(101), at(111)]);
    expect(storage.drawings(BOOM_1M)).toMatchObject([{ id: a, points: [at(101), at(111)] }, { id: b }]);
    again.chart.removeOverlay({ id: b });
    expect(storage.drawings(BOOM_1M)).toMatchObject([{ id: a }]);
  });

  it("keeps a drawing that cannot be shown, skips it on the chart and says why", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const unknownTool = { id: "x1", name: "arrowOfTheFuture", points: [at(5)] };
    const good = { id: "g1", name: "horizontalStraightLine", points: [at(120)] };
    storage.setDrawings(BOOM_1M, [unknownTool, good]);

    const { chart, controller } = open(storage);
    expect(controller.skippedReasons).toEqual(['"arrowOfTheFuture" is not one of the drawing tools']);
    expect(chart.userOverlayIds()).toEqual(["g1"]);
    expect(storage.drawings(BOOM_1M)).toEqual([unknownTool, good]);

    // Later saves keep it too.
    const id = drawSegment(chart, controller, 1, 2);
    expect(storage.drawings(BOOM_1M).map((d) => (d as { id: string }).id)).toEqual(["x1", "g1", id]);
  });

  it("keeps a drawing the chart refuses (a repeated id) instead of deleting it", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const twice = [
      { id: "same", name: "horizontalStraightLine", points: [at(1)] },
      { id: "same", name: "horizontalStraightLine", points: [at(2)] },
    ];
    storage.setDrawings(BOOM_1M, twice);
    expect(open(storage).controller.skippedReasons).toEqual(["the chart refused it"]);
    expect(storage.drawings(BOOM_1M)).toEqual(twice);
  });

  it("removes the newest drawing shown, not a hidden one stored after it", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const { chart, controller } = open(storage);
    const a = drawSegment(chart, controller, 1, 2);
    const b = drawSegment(chart, controller, 3, 4);
    storage.setDrawings(BOOM_1M, [...storage.drawings(BOOM_1M), { id: "hidden", name: "nope", points: [] }]);

    controller.removeLast();
    expect(chart.userOverlayIds()).toEqual([a]);
    expect(storage.drawings(BOOM_1M).map((d) => (d as { id: string }).id)).toEqual([a, "hidden"]);
    expect(b).not.toBe(a);
  });

  it("clears every drawing of the chart, the hidden ones too, and leaves other charts alone", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    storage.setDrawings(chartKey("BOOM500", "5m"), [{ id: "other", name: "segment", points: [at(1), at(2)] }]);
    const { chart, controller } = open(storage);
    drawSegment(chart, controller, 1, 2);
    storage.setDrawings(BOOM_1M, [...storage.drawings(BOOM_1M), { id: "hidden", name: "nope", points: [] }]);

    controller.clearAll();
    expect(chart.userOverlayIds()).toEqual([]);
    expect(storage.drawings(BOOM_1M)).toEqual([]);
    expect(storage.drawings(chartKey("BOOM500", "5m"))).toHaveLength(1);
  });

  it("cancels the unfinished drawing when another tool or the cursor is chosen", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const { chart, controller } = open(storage);
    controller.startTool(tool("rayLine"), DRAW_COLORS[0] as string, 1);
    controller.startTool(tool("fibonacciLine"), DRAW_COLORS[0] as string, 1);
    expect(chart.userOverlayIds()).toHaveLength(1);
    expect(controller.activeTool).toBe("fibonacciLine");
    controller.startTool(tool("cursor"), DRAW_COLORS[0] as string, 1);
    expect(chart.userOverlayIds()).toEqual([]);
    expect(controller.activeTool).toBeNull();
    expect(storage.drawings(BOOM_1M)).toEqual([]);
  });

  it("says so when the browser refuses to store a drawing", () => {
    const full: KeyValueStore = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
    };
    const { chart, controller } = open(new ChartStorage(full, 7));
    drawSegment(chart, controller, 1, 2);
    expect(controller.saveFailed).toBe(true);
  });
});

describe("ChartController indicators", () => {
  it("adds an indicator switched on while the chart loads only once", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const { chart, controller } = open(storage);
    const enabled = controller.toggleIndicator("MA", ["RSI"]);
    expect(enabled).toEqual(["RSI", "MA"]);
    controller.historyArrived(enabled);
    controller.historyArrived(enabled);
    expect(chart.indicatorCalls.sort()).toEqual(["MA", "RSI"]);
    expect(storage.indicators()).toEqual(["RSI", "MA"]);
  });

  it("gives RSI and MACD a 120 px pane each and removes only RSI's", () => {
    const storage = new ChartStorage(memoryStore(), 7);
    const { chart, controller } = open(storage);
    controller.historyArrived([]);
    let enabled = controller.toggleIndicator("RSI", []);
    enabled = controller.toggleIndicator("MACD", enabled);
    expect([...chart.paneHeights.values()]).toEqual([120, 120]);
    controller.toggleIndicator("RSI", enabled);
    expect([...chart.panes.values()]).toEqual([["MACD"]]);
    expect(controller.indicatorsOnChart()).toEqual(["MACD"]);
  });
});

describe("ChartController auto-draw", () => {
  const bars = (highs: number[]) => highs.map((h, i) => ({ timestamp: i * 60_000, open: h - 1, high: h, low: h - 1, close: h }));

  it("does not spend its 30 s on a chart that has no candles yet", () => {
    let now = 1_000_000;
    const chart = new FakeChart();
    const controller = new ChartController({
      chart: chart.asChart(),
      storage: new ChartStorage(memoryStore(), 1),
      key: BOOM_1M,
      now: () => now,
    });
    expect(controller.autoDraw()).toBe(false);
    chart.data = bars([90, 91, 92, 100, 92, 91, 90, 91, 92, 100.14, 92, 91, 90]);
    now += 1000;
    expect(controller.autoDraw()).toBe(true);
    const r = chart.overlays.get("auto-R-0");
    expect(r?.extendData).toEqual({ label: "R1 · 2x" });
    expect(r?.points).toEqual([{ value: 100.07 }]);
    expect(r?.lock).toBe(true);
    expect(chart.overlays.get("auto-fib")?.groupId).toBe("auto");

    now += 29_999;
    expect(controller.autoDraw()).toBe(false);
    now += 1;
    expect(controller.autoDraw()).toBe(true);
    controller.clearAutoDraw();
    expect([...chart.overlays.keys()]).toEqual([]);
  });
});

describe("ChartStorage per user", () => {
  it("keeps each user's charts apart and leaves the old shared value alone", () => {
    const backing = new Map<string, string>([["varnel_chart_drawings", JSON.stringify({ [BOOM_1M]: [{ id: "old" }] })]]);
    const store: KeyValueStore = { getItem: (k) => backing.get(k) ?? null, setItem: (k, v) => void backing.set(k, v) };
    const alice = new ChartStorage(store, 1);
    const bob = new ChartStorage(store, 2);
    expect(alice.drawings(BOOM_1M)).toEqual([]);
    alice.setDrawings(BOOM_1M, [{ id: "a" }]);
    alice.setIndicators(["MA"]);
    alice.setAutoDraw(true);
    expect(bob.drawings(BOOM_1M)).toEqual([]);
    expect(bob.indicators()).toEqual([]);
    expect(bob.autoDraw()).toBe(false);
    expect(backing.get(userStorageKey("drawings", 1))).toBe(JSON.stringify({ [BOOM_1M]: [{ id: "a" }] }));
    expect(backing.get("varnel_chart_drawings")).toBe(JSON.stringify({ [BOOM_1M]: [{ id: "old" }] }));
  });

  it.each([
    {
      name: "unreadable drawings",
      key: "drawings",
      value: "{not json",
      read: (s: ChartStorage) => s.drawings(BOOM_1M),
      expected: [],
    },
    {
      name: "drawings that are not an object",
      key: "drawings",
      value: "[1,2]",
      read: (s: ChartStorage) => s.drawings(BOOM_1M),
      expected: [],
    },
    {
      name: "indicators that are not a list",
      key: "indicators",
      value: '{"MA":1}',
      read: (s: ChartStorage) => s.indicators(),
      expected: [],
    },
    {
      name: "unknown and repeated indicators",
      key: "indicators",
      value: '["MA","XYZ","MA"]',
      read: (s: ChartStorage) => s.indicators(),
      expected: ["MA"],
    },
    {
      name: "a colour outside the palette",
      key: "color",
      value: "#123456",
      read: (s: ChartStorage) => s.color(),
      expected: "#4B8DFF",
    },
    { name: "a thickness of 0", key: "lineSize", value: "0", read: (s: ChartStorage) => s.lineSize(), expected: 1 },
    {
      name: "a thickness that is no number",
      key: "lineSize",
      value: "wide",
      read: (s: ChartStorage) => s.lineSize(),
      expected: 1,
    },
    { name: "auto-draw other than 1", key: "autoDraw", value: "true", read: (s: ChartStorage) => s.autoDraw(), expected: false },
  ] as const)("falls back on $name", ({ key, value, read, expected }) => {
    const store = memoryStore();
    store.setItem(userStorageKey(key, 3), value);
    expect(read(new ChartStorage(store, 3))).toEqual(expected);
  });
});
