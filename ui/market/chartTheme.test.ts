import { afterEach, describe, expect, it } from "vitest";
import { chartThemeStyles, followTheme, formatChartDate } from "./chartTheme";

const root = document.documentElement;
afterEach(() => {
  root.removeAttribute("style");
  root.removeAttribute("data-theme");
});

describe("chart theme", () => {
  it("reads the theme tokens from the root element", () => {
    root.style.setProperty("--buy", "#00aa00");
    root.style.setProperty("--sell", "#aa0000");
    root.style.setProperty("--faint", "#777777");
    const s = chartThemeStyles();
    expect(s.candle?.bar).toMatchObject({
      upColor: "#00aa00",
      upWickColor: "#00aa00",
      downColor: "#aa0000",
      downBorderColor: "#aa0000",
    });
    expect(s.candle?.priceMark?.last).toMatchObject({ upColor: "#00aa00", downColor: "#aa0000" });
    expect(s.grid?.vertical?.show).toBe(false);
    expect(s.crosshair?.vertical?.line?.color).toBe("#777777");
    expect(s.candle?.tooltip?.showRule).toBe("follow_cross");
  });

  it("recolours a followed chart when data-theme changes, and stops after release", async () => {
    const applied: unknown[] = [];
    const chart = { setStyles: (s: unknown) => void applied.push(s) };
    const stop = followTheme(chart);
    expect(applied).toHaveLength(1);
    root.style.setProperty("--buy", "#123456");
    root.setAttribute("data-theme", "light");
    await new Promise((r) => setTimeout(r, 0));
    expect(applied).toHaveLength(2);
    stop();
    root.setAttribute("data-theme", "dark");
    await new Promise((r) => setTimeout(r, 0));
    expect(applied).toHaveLength(2);
  });
});

describe("formatChartDate", () => {
  const fmt = new Intl.DateTimeFormat("en", { timeZone: "UTC" });
  const ts = Date.UTC(2024, 2, 5, 7, 9, 30);
  it.each([
    { pattern: "HH:mm", kind: 2, text: "07:09" },
    { pattern: "YYYY-MM-DD", kind: 2, text: "2024-03-05" },
    { pattern: "MM-DD HH:mm", kind: 2, text: "03-05 07:09" },
    { pattern: "YYYY-MM-DD HH:mm", kind: 0, text: "2024-03-05 07:09" },
    { pattern: "YYYY-MM-DD HH:mm", kind: 1, text: "2024-03-05 07:09" },
  ])("formats $pattern (kind $kind) in UTC as $text", ({ pattern, kind, text }) => {
    expect(formatChartDate(fmt, ts, pattern, kind)).toBe(text);
  });
});
