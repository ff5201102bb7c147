import { readFileSync } from "node:fs";
import { join } from "node:path";

// Every screen paints with these tokens; a typo in one shows up everywhere.
const TOKENS: Array<[string, string, string]> = [
  ["--bg", "#0B0E13", "#F4F6FA"],
  ["--surface", "#121722", "#FFFFFF"],
  ["--raised", "#1A2130", "#EDF0F6"],
  ["--line", "#232C3D", "#DDE3EC"],
  ["--line-soft", "#1B2334", "#E8ECF3"],
  ["--text", "#E8EDF5", "#17202E"],
  ["--muted", "#8B96A9", "#5D6A80"],
  ["--faint", "#5A6478", "#94A0B4"],
  ["--amber", "#FFB224", "#C77E00"],
  ["--amber-dim", "#3A2E10", "#FDEECC"],
  ["--buy", "#16C784", "#0E9F6A"],
  ["--buy-dim", "#0E3B2C", "#D9F4E8"],
  ["--sell", "#F6465D", "#D93348"],
  ["--sell-dim", "#41161E", "#FBDEE2"],
  ["--blue", "#4B8DFF", "#2F6FE0"],
  ["--blue-dim", "#14243F", "#DFE9FB"],
  ["--on-buy", "#04241A", "#FFFFFF"],
  ["--on-sell", "#2C060C", "#FFFFFF"],
  ["--on-amber", "#2A1D02", "#FFFFFF"],
  ["--radius", "8px", "8px"],
];

const css = readFileSync(join(__dirname, "..", "public", "styles.css"), "utf8");

function block(selector: string): Map<string, string> {
  const start = css.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no block for ${selector}`);
  const body = css.slice(start, css.indexOf("}", start));
  return new Map(Array.from(body.matchAll(/(--[\w-]+):\s*([^;]+);/g), (m) => [m[1] ?? "", (m[2] ?? "").trim()]));
}

describe("design tokens", () => {
  const dark = block(':root[data-theme="dark"]');
  const light = block(':root[data-theme="light"]');

  it.each(TOKENS)("%s is %s dark and %s light", (name, darkValue, lightValue) => {
    expect(dark.get(name)).toBe(darkValue);
    expect(light.get(name)).toBe(lightValue);
  });

  it("the light theme overrides every colour of the dark theme", () => {
    const missing = [...dark.keys()].filter((name) => !light.has(name));
    expect(missing).toEqual([]);
  });
});
