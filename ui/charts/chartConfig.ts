// The chart analysis page's fixed choices: candle lengths, drawing tools, indicators, colours,
// line sizes, and the keyboard shortcuts that pick tools and candle lengths.

export interface Timeframe {
  id: string;
  label: string;
  /** Candle length in seconds. */
  granularity: number;
}

export const TIMEFRAMES: readonly Timeframe[] = [
  { id: "1m", label: "1m", granularity: 60 },
  { id: "5m", label: "5m", granularity: 300 },
  { id: "15m", label: "15m", granularity: 900 },
  { id: "1h", label: "1h", granularity: 3600 },
];

/** The generated market makes one-minute candles only. */
export const SIMULATED_GRANULARITIES: readonly number[] = [60];

/** The candle lengths a market can give: all of them live, one minute on the generated market. */
export function offeredTimeframes(simulated: boolean): readonly Timeframe[] {
  return simulated ? TIMEFRAMES.filter((t) => SIMULATED_GRANULARITIES.includes(t.granularity)) : TIMEFRAMES;
}

export interface DrawingTool {
  id: string;
  /** The kit's overlay; none for the cursor. */
  name: string | null;
  icon: string;
  title: string;
  /** Points the finished overlay holds. */
  points: number;
  /** Key that picks the tool. */
  key: string;
}

export const DRAWING_TOOLS: readonly DrawingTool[] = [
  { id: "cursor", name: null, icon: "ti-pointer", title: "Cursor", points: 0, key: "v" },
  {
    id: "horizontalStraightLine",
    name: "horizontalStraightLine",
    icon: "ti-minus",
    title: "Horizontal line",
    points: 1,
    key: "h",
  },
  { id: "segment", name: "segment", icon: "ti-slash", title: "Trendline", points: 2, key: "t" },
  { id: "rayLine", name: "rayLine", icon: "ti-arrow-narrow-right", title: "Ray", points: 2, key: "r" },
  {
    id: "fibonacciLine",
    name: "fibonacciLine",
    icon: "ti-percentage",
    title: "Fibonacci retracement",
    points: 2,
    key: "f",
  },
  {
    id: "priceChannelLine",
    name: "priceChannelLine",
    icon: "ti-ruler-2",
    title: "Price channel",
    points: 3,
    key: "p",
  },
];

export function toolByName(name: string): DrawingTool | undefined {
  return DRAWING_TOOLS.find((t) => t.name === name);
}

export type IndicatorPane = "main" | "sub";

export interface IndicatorDef {
  id: string;
  label: string;
  pane: IndicatorPane;
}

export const INDICATORS: readonly IndicatorDef[] = [
  { id: "MA", label: "Moving Average", pane: "main" },
  { id: "EMA", label: "Exp. Moving Average", pane: "main" },
  { id: "BOLL", label: "Bollinger Bands", pane: "main" },
  { id: "RSI", label: "RSI", pane: "sub" },
  { id: "MACD", label: "MACD", pane: "sub" },
];

export const SUB_PANE_HEIGHT = 120;
export { CANDLE_PANE } from "../market/appChart";

export const DRAW_COLORS: readonly string[] = ["#4B8DFF", "#FFB224", "#16C784", "#F6465D", "#B87CFF", "#3DD6D0", "#FF7CD1"];
export const LINE_SIZES: readonly number[] = [1, 2, 3, 4];

/** Timeframe keys: the digits 1 to 4 in the order of the pills. */
export const TIMEFRAME_KEYS: readonly string[] = ["1", "2", "3", "4"];

export const HELP_KEY = "?";
