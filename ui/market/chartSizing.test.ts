import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { followContainerSize } from "./chartSizing";

// A container whose size the test sets, and a ResizeObserver the test fires, as a browser would
// when the screen holding the chart is hidden with display none and shown again.
let observers: { callback: () => void; targets: Element[]; connected: boolean }[] = [];

class FakeResizeObserver {
  private readonly entry: (typeof observers)[number];
  constructor(callback: () => void) {
    this.entry = { callback, targets: [], connected: true };
    observers.push(this.entry);
  }
  observe(target: Element): void {
    this.entry.targets.push(target);
  }
  disconnect(): void {
    this.entry.connected = false;
  }
}

function container(width: number, height: number) {
  const host = document.createElement("div");
  const size = { width, height };
  Object.defineProperty(host, "clientWidth", { get: () => size.width });
  Object.defineProperty(host, "clientHeight", { get: () => size.height });
  const setSize = (w: number, h: number) => {
    size.width = w;
    size.height = h;
    for (const o of observers) if (o.connected && o.targets.includes(host)) o.callback();
  };
  return { host, setSize };
}

function fakeChart() {
  const calls: string[] = [];
  return {
    calls,
    chart: { resize: () => void calls.push("resize"), scrollToRealTime: () => void calls.push("scrollToRealTime") },
  };
}

beforeEach(() => {
  observers = [];
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
});
afterEach(() => vi.unstubAllGlobals());

describe("followContainerSize", () => {
  it("resizes on container and window changes without moving a visible chart off the place the user scrolled to", () => {
    const { host, setSize } = container(800, 400);
    const { chart, calls } = fakeChart();
    const onResized = vi.fn();
    followContainerSize(host, chart, onResized);
    setSize(900, 400);
    window.dispatchEvent(new Event("resize"));
    expect(calls).toEqual(["resize", "resize"]);
    expect(onResized).toHaveBeenCalledTimes(2);
  });

  it("skips the zero size of a hidden screen, then resizes and returns to the newest candle when it shows again", () => {
    const { host, setSize } = container(800, 400);
    const { chart, calls } = fakeChart();
    followContainerSize(host, chart);
    setSize(0, 0);
    window.dispatchEvent(new Event("resize"));
    expect(calls).toEqual([]);

    setSize(1000, 400);
    expect(calls).toEqual(["resize", "scrollToRealTime"]);
    // Back on screen, later resizes leave the scroll position to the user again.
    setSize(1100, 400);
    expect(calls).toEqual(["resize", "scrollToRealTime", "resize"]);
  });

  it.each([
    ["no width", 0, 400],
    ["no height", 800, 0],
  ])("treats a container with %s as hidden", (_what, width, height) => {
    const { host, setSize } = container(width, height);
    const { chart, calls } = fakeChart();
    followContainerSize(host, chart);
    setSize(width, height);
    expect(calls).toEqual([]);
    setSize(800, 400);
    expect(calls).toEqual(["resize", "scrollToRealTime"]);
  });

  it("stops watching when stopped", () => {
    const { host, setSize } = container(800, 400);
    const { chart, calls } = fakeChart();
    const stop = followContainerSize(host, chart);
    stop();
    setSize(900, 400);
    window.dispatchEvent(new Event("resize"));
    expect(calls).toEqual([]);
  });
});
