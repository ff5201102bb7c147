import { describe, expect, it } from "vitest";
import { TIMEFRAMES, offeredTimeframes } from "./chartConfig";
import { shortcutFor, shortcutHelp } from "./shortcuts";

function inside(html: string, selector: string): Element {
  const host = document.createElement("div");
  host.innerHTML = html;
  const found = host.querySelector(selector);
  if (!found) throw new Error(selector);
  return found;
}

describe("shortcutFor", () => {
  it.each([
    { name: "a tool letter", key: "t", want: { kind: "tool", toolId: "segment" } },
    { name: "a tool letter with caps lock", key: "F", want: { kind: "tool", toolId: "fibonacciLine" } },
    { name: "the cursor", key: "v", want: { kind: "tool", toolId: "cursor" } },
    { name: "a timeframe digit", key: "4", want: { kind: "timeframe", timeframeId: "1h" } },
    { name: "the help key", key: "?", want: { kind: "help" } },
    { name: "Escape", key: "Escape", want: { kind: "escape" } },
    { name: "an unbound key", key: "x", want: null },
    { name: "a digit with no timeframe", key: "5", want: null },
    { name: "Ctrl with a tool letter", key: "t", ctrlKey: true, want: null },
    { name: "Cmd with a tool letter", key: "h", metaKey: true, want: null },
    { name: "a letter typed into a text field", key: "t", target: () => inside("<input>", "input"), want: null },
    { name: "a digit typed into a text area", key: "1", target: () => inside("<textarea></textarea>", "textarea"), want: null },
    {
      name: "help typed into editable content",
      key: "?",
      target: () => inside("<div contenteditable='true'><b>x</b></div>", "b"),
      want: null,
    },
    { name: "Escape in a text field", key: "Escape", target: () => inside("<input>", "input"), want: { kind: "escape" } },
    {
      name: "a letter on a button",
      key: "h",
      target: () => inside("<button>x</button>", "button"),
      want: { kind: "tool", toolId: "horizontalStraightLine" },
    },
  ])("$name", ({ key, ctrlKey, metaKey, target, want }) => {
    expect(shortcutFor({ key, ctrlKey, metaKey, target: target?.() }, TIMEFRAMES)).toEqual(want);
  });

  it("offers the generated market's users only the one-minute candles", () => {
    const offered = offeredTimeframes(true);
    expect(offered.map((t) => t.id)).toEqual(["1m"]);
    expect(shortcutFor({ key: "1" }, offered)).toEqual({ kind: "timeframe", timeframeId: "1m" });
    expect(shortcutFor({ key: "2" }, offered)).toBeNull();
    expect(shortcutHelp(offered).filter((l) => /candles/.test(l.label))).toEqual([{ keys: "1", label: "1m candles" }]);
  });
});
