// A chart's drawings and indicators as a file the user can keep or move to another machine, and the
// full check of such a file (or of a stored drawing) before anything of it is used.
import { MARKETS } from "../broker/constants";
import { INDICATORS, TIMEFRAMES, toolByName } from "./chartConfig";

export const CHART_FILE_FORMAT = "varnel-chart-drawings";
export const CHART_FILE_VERSION = 1;
export const MAX_FILE_BYTES = 1_000_000;
export const MAX_FILE_DRAWINGS = 500;

export interface DrawingPoint {
  timestamp?: number;
  dataIndex?: number;
  value: number;
}

/** A drawing as the kit reports it when finished or moved. */
export interface SavedDrawing {
  id: string;
  name: string;
  points: DrawingPoint[];
  extendData?: unknown;
  styles?: Record<string, unknown> | null;
}

export interface ChartFile {
  format: typeof CHART_FILE_FORMAT;
  version: typeof CHART_FILE_VERSION;
  market: string;
  timeframe: string;
  exportedAt: string;
  drawings: SavedDrawing[];
  indicators: string[];
}

export type Parsed<T> = { ok: true; value: T } | { ok: false; reason: string };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const fail = <T>(reason: string): Parsed<T> => ({ ok: false, reason });

function parsePoint(value: unknown): DrawingPoint | null {
  if (!isRecord(value)) return null;
  const { timestamp, dataIndex, value: price } = value;
  if (typeof price !== "number" || !Number.isFinite(price)) return null;
  const point: DrawingPoint = { value: price };
  if (timestamp !== undefined && timestamp !== null) {
    if (typeof timestamp !== "number" || !Number.isFinite(timestamp)) return null;
    point.timestamp = timestamp;
  }
  if (dataIndex !== undefined && dataIndex !== null) {
    if (typeof dataIndex !== "number" || !Number.isInteger(dataIndex)) return null;
    point.dataIndex = dataIndex;
  }
  return point;
}

/** Checks one drawing; the reason names what is wrong with it. */
export function parseDrawing(value: unknown): Parsed<SavedDrawing> {
  if (!isRecord(value)) return fail("it is not a drawing");
  const { id, name, points, extendData, styles } = value;
  if (typeof id !== "string" || id === "") return fail("it has no id");
  const tool = typeof name === "string" ? toolByName(name) : undefined;
  if (!tool) return fail(`"${String(name)}" is not one of the drawing tools`);
  if (!Array.isArray(points) || points.length !== tool.points)
    return fail(`a ${tool.title.toLowerCase()} needs ${tool.points} point${tool.points === 1 ? "" : "s"}`);
  const checked = points.map(parsePoint);
  if (checked.some((p) => p === null)) return fail("one of its points has no price or a bad time");
  if (styles !== undefined && styles !== null && !isRecord(styles)) return fail("its styles are not an object");
  const drawing: SavedDrawing = { id, name: tool.name as string, points: checked as DrawingPoint[] };
  if (extendData !== undefined) drawing.extendData = extendData;
  if (styles !== undefined) drawing.styles = styles;
  return { ok: true, value: drawing };
}

/** The export of one chart, as pretty-printed JSON. */
export function buildChartFile(
  market: string,
  timeframe: string,
  drawings: readonly SavedDrawing[],
  indicators: readonly string[],
  now: Date = new Date(),
): string {
  const file: ChartFile = {
    format: CHART_FILE_FORMAT,
    version: CHART_FILE_VERSION,
    market,
    timeframe,
    exportedAt: now.toISOString(),
    drawings: [...drawings],
    indicators: [...indicators],
  };
  return `${JSON.stringify(file, null, 2)}\n`;
}

/** Suggested name of an export: market, timeframe and date. */
export function chartFileName(market: string, timeframe: string, now: Date = new Date()): string {
  return `varnel-chart-${market}-${timeframe}-${now.toISOString().slice(0, 10)}.json`;
}

/** Checks a whole file; nothing of it may be used unless it passes. Reasons are for the user. */
export function parseChartFile(text: string): Parsed<ChartFile> {
  if (text.length > MAX_FILE_BYTES) return fail("The file is too large to be a chart file.");
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return fail("The file is not a chart file: it is not valid JSON.");
  }
  if (!isRecord(data) || data.format !== CHART_FILE_FORMAT) return fail("The file is not a Varnel chart file.");
  if (typeof data.version !== "number") return fail("The file does not say which format version it has.");
  if (data.version !== CHART_FILE_VERSION)
    return fail(
      `The file has format version ${String(data.version)}; this version of Varnel reads version ${CHART_FILE_VERSION}.`,
    );
  const market = MARKETS.find((m) => m.code === data.market);
  if (!market) return fail(`The file names an unknown market (${String(data.market)}).`);
  const timeframe = TIMEFRAMES.find((t) => t.id === data.timeframe);
  if (!timeframe) return fail(`The file names an unknown timeframe (${String(data.timeframe)}).`);
  if (!Array.isArray(data.drawings)) return fail("The file has no list of drawings.");
  if (data.drawings.length > MAX_FILE_DRAWINGS) return fail(`The file has more than ${MAX_FILE_DRAWINGS} drawings.`);
  const drawings: SavedDrawing[] = [];
  const ids = new Set<string>();
  for (const [i, entry] of data.drawings.entries()) {
    const parsed = parseDrawing(entry);
    if (!parsed.ok) return fail(`Drawing ${i + 1} in the file is not valid: ${parsed.reason}.`);
    if (ids.has(parsed.value.id)) return fail(`Drawing ${i + 1} in the file repeats the id of an earlier one.`);
    ids.add(parsed.value.id);
    drawings.push(parsed.value);
  }
  if (!Array.isArray(data.indicators)) return fail("The file has no list of indicators.");
  const known = new Set(INDICATORS.map((x) => x.id));
  const indicators: string[] = [];
  for (const id of data.indicators) {
    if (typeof id !== "string" || !known.has(id)) return fail(`The file names an unknown indicator (${String(id)}).`);
    if (!indicators.includes(id)) indicators.push(id);
  }
  return {
    ok: true,
    value: {
      format: CHART_FILE_FORMAT,
      version: CHART_FILE_VERSION,
      market: market.code,
      timeframe: timeframe.id,
      exportedAt: typeof data.exportedAt === "string" ? data.exportedAt : "",
      drawings,
      indicators,
    },
  };
}

function idOf(entry: unknown): unknown {
  return isRecord(entry) ? entry.id : undefined;
}

/**
 * A chart's stored list with the imported drawings added: one with an id already stored replaces
 * it in place, the others follow in file order. Nothing the user drew is lost by an import.
 */
export function mergeDrawings(stored: readonly unknown[], imported: readonly SavedDrawing[]): unknown[] {
  const byId = new Map(imported.map((d) => [d.id, d]));
  const merged = stored.map((entry) => {
    const id = idOf(entry);
    const replacement = typeof id === "string" ? byId.get(id) : undefined;
    if (replacement) byId.delete(replacement.id);
    return replacement ?? entry;
  });
  return [...merged, ...byId.values()];
}
