// Keyboard shortcuts of the chart page: a letter per drawing tool, the digits for the candle
// lengths on offer, "?" for the list of shortcuts and Escape. None of them fires while the user
// types into a field or holds a modifier (the application's and the system's own shortcuts).
import { DRAWING_TOOLS, HELP_KEY, TIMEFRAME_KEYS, TIMEFRAMES, type Timeframe } from "./chartConfig";

export type ShortcutAction =
  { kind: "tool"; toolId: string } | { kind: "timeframe"; timeframeId: string } | { kind: "help" } | { kind: "escape" };

export interface KeyInput {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  target?: EventTarget | null;
}

/** Whether keys pressed now go into a text field, a list box or editable content. */
export function isTyping(target: EventTarget | null | undefined): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest("input, textarea, select, [contenteditable=''], [contenteditable='true']") !== null;
}

export function shortcutFor(input: KeyInput, offered: readonly Timeframe[]): ShortcutAction | null {
  if (input.key === "Escape") return { kind: "escape" };
  if (input.ctrlKey || input.metaKey || input.altKey || isTyping(input.target)) return null;
  if (input.key === HELP_KEY) return { kind: "help" };
  const key = input.key.toLowerCase();
  const tool = DRAWING_TOOLS.find((t) => t.key === key);
  if (tool) return { kind: "tool", toolId: tool.id };
  const slot = TIMEFRAME_KEYS.indexOf(input.key);
  const timeframe = slot >= 0 ? TIMEFRAMES[slot] : undefined;
  if (timeframe && offered.some((t) => t.id === timeframe.id)) return { kind: "timeframe", timeframeId: timeframe.id };
  return null;
}

export interface ShortcutLine {
  keys: string;
  label: string;
}

/** The lines of the help overlay, for the candle lengths on offer. */
export function shortcutHelp(offered: readonly Timeframe[]): ShortcutLine[] {
  return [
    ...DRAWING_TOOLS.map((t) => ({ keys: t.key.toUpperCase(), label: t.title })),
    ...TIMEFRAMES.flatMap((t, i) =>
      offered.some((o) => o.id === t.id) ? [{ keys: TIMEFRAME_KEYS[i] as string, label: `${t.label} candles` }] : [],
    ),
    { keys: "Esc", label: "Cancel the drawing in progress, close this list" },
    { keys: HELP_KEY, label: "Show this list" },
  ];
}
