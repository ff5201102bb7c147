import { describe, expect, it } from "vitest";
import { buildChartFile, chartFileName, mergeDrawings, parseChartFile, type SavedDrawing } from "./drawingFile";

const segment: SavedDrawing = {
  id: "overlay_1",
  name: "segment",
  points: [
    { timestamp: 1_700_000_000_000, dataIndex: 3, value: 2915.5 },
    { timestamp: 1_700_000_060_000, dataIndex: 4, value: 2920.25 },
  ],
  styles: { line: { color: "#FFB224", size: 2 } },
};
const hline: SavedDrawing = {
  id: "overlay_2",
  name: "horizontalStraightLine",
  points: [{ value: 2900 }],
  extendData: { note: "x" },
};

const good = () => JSON.parse(buildChartFile("BOOM500", "5m", [segment, hline], ["MA", "RSI"])) as Record<string, unknown>;
const withDrawing = (drawing: unknown) => ({ ...good(), drawings: [segment, drawing] });

describe("chart file", () => {
  it("reads back what it exported", () => {
    const parsed = parseChartFile(
      buildChartFile("BOOM500", "5m", [segment, hline], ["MA", "RSI"], new Date("2026-12-16T04:00:00Z")),
    );
    expect(parsed).toEqual({
      ok: true,
      value: {
        format: "varnel-chart-drawings",
        version: 1,
        market: "BOOM500",
        timeframe: "5m",
        exportedAt: "2026-12-16T04:00:00.000Z",
        drawings: [segment, hline],
        indicators: ["MA", "RSI"],
      },
    });
  });

  it("suggests a file name with market, timeframe and date", () => {
    expect(chartFileName("CRASH1000", "1h", new Date("2026-12-16T04:00:00Z"))).toBe("varnel-chart-CRASH1000-1h-2026-12-16.json");
  });

  it.each([
    { name: "not JSON", text: "{drawings:", reason: "The file is not a chart file: it is not valid JSON." },
    { name: "a JSON list", value: [], reason: "The file is not a Varnel chart file." },
    { name: "another program's JSON", value: { drawings: [] }, reason: "The file is not a Varnel chart file." },
    {
      name: "a newer version",
      value: { ...good(), version: 2 },
      reason: "The file has format version 2; this version of Varnel reads version 1.",
    },
    {
      name: "a version as text",
      value: { ...good(), version: "1" },
      reason: "The file does not say which format version it has.",
    },
    { name: "an unknown market", value: { ...good(), market: "EURUSD" }, reason: "The file names an unknown market (EURUSD)." },
    { name: "an unknown timeframe", value: { ...good(), timeframe: "4h" }, reason: "The file names an unknown timeframe (4h)." },
    { name: "no drawings list", value: { ...good(), drawings: {} }, reason: "The file has no list of drawings." },
    { name: "no indicators list", value: { ...good(), indicators: "MA" }, reason: "The file has no list of indicators." },
    {
      name: "an unknown indicator",
      value: { ...good(), indicators: ["MA", "KDJ"] },
      reason: "The file names an unknown indicator (KDJ).",
    },
    {
      name: "an unknown tool",
      value: withDrawing({ ...hline, id: "z", name: "arrow" }),
      reason: 'Drawing 2 in the file is not valid: "arrow" is not one of the drawing tools.',
    },
    {
      name: "a drawing without id",
      value: withDrawing({ ...hline, id: "" }),
      reason: "Drawing 2 in the file is not valid: it has no id.",
    },
    {
      name: "too few points for the tool",
      value: withDrawing({ ...segment, id: "z", points: [segment.points[0]] }),
      reason: "Drawing 2 in the file is not valid: a trendline needs 2 points.",
    },
    {
      name: "a point without price",
      value: withDrawing({ ...hline, id: "z", points: [{ timestamp: 1 }] }),
      reason: "Drawing 2 in the file is not valid: one of its points has no price or a bad time.",
    },
    {
      name: "a price as text",
      value: withDrawing({ ...hline, id: "z", points: [{ value: "2900" }] }),
      reason: "Drawing 2 in the file is not valid: one of its points has no price or a bad time.",
    },
    {
      name: "styles that are not an object",
      value: withDrawing({ ...hline, id: "z", styles: "red" }),
      reason: "Drawing 2 in the file is not valid: its styles are not an object.",
    },
    {
      name: "a repeated id",
      value: withDrawing({ ...hline, id: segment.id }),
      reason: "Drawing 2 in the file repeats the id of an earlier one.",
    },
    { name: "an oversized file", text: " ".repeat(1_000_001), reason: "The file is too large to be a chart file." },
  ])("refuses $name and says why", ({ text, value, reason }) => {
    expect(parseChartFile(text ?? JSON.stringify(value))).toEqual({ ok: false, reason });
  });

  it("keeps only the known fields of a drawing", () => {
    const extra = { ...hline, id: "z", onDrawEnd: "code", points: [{ value: 1, extra: true }] };
    const parsed = parseChartFile(JSON.stringify(withDrawing(extra)));
    expect(parsed.ok && parsed.value.drawings[1]).toEqual({
      id: "z",
      name: "horizontalStraightLine",
      points: [{ value: 1 }],
      extendData: { note: "x" },
    });
  });
});

describe("mergeDrawings", () => {
  it("replaces drawings with the same id in place and appends the new ones, losing none of the stored", () => {
    const stored: unknown[] = [{ id: "overlay_1", name: "segment", old: true }, "unreadable", { id: "mine" }];
    expect(mergeDrawings(stored, [hline, segment])).toEqual([segment, "unreadable", { id: "mine" }, hline]);
  });
});
