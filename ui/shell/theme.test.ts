import { readFileSync } from "node:fs";
import { join } from "node:path";
import { readStoredTheme, themeFromStored } from "./theme";

// The page's inline start-up script, run as the browser runs it before the first paint.
function bootScript(): string {
  const html = readFileSync(join(__dirname, "..", "public", "index.html"), "utf8");
  const match = /<script id="theme-boot">([\s\S]*?)<\/script>/.exec(html);
  if (match?.[1] === undefined) throw new Error("theme start-up script missing from index.html");
  return match[1];
}

function runBoot(): string | null {
  document.documentElement.removeAttribute("data-theme");
  new Function(bootScript())();
  return document.documentElement.getAttribute("data-theme");
}

describe("theme before first paint", () => {
  const cases: Array<[string, string | null, "dark" | "light"]> = [
    ["absent key", null, "dark"],
    ["light", "light", "light"],
    ["dark", "dark", "dark"],
    ["JSON-quoted light", '"light"', "light"],
    ["unknown value", "sepia", "dark"],
    ["empty", "", "dark"],
  ];

  it.each(cases)("%s → %s", (_name, stored, expected) => {
    if (stored === null) localStorage.removeItem("varnel_theme");
    else localStorage.setItem("varnel_theme", stored);
    expect(runBoot()).toBe(expected);
    // The shell state must start from the same theme the page painted.
    expect(themeFromStored(stored)).toBe(expected);
  });

  it("falls back to dark when storage cannot be read", () => {
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
    };
    expect(readStoredTheme(throwing)).toBe("dark");
  });
});
