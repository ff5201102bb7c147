import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { woff2Only } from "./woff2Fonts";

const require = createRequire(import.meta.url);

// The stylesheets the entry module imports, as their packages ship them.
const PACKAGE_CSS = [
  "@fontsource/inter/400.css",
  "@fontsource/inter/500.css",
  "@fontsource/inter/600.css",
  "@fontsource/space-grotesk/500.css",
  "@fontsource/space-grotesk/700.css",
  "@tabler/icons-webfont/dist/tabler-icons.min.css",
];

const fontFaces = (css: string) => css.match(/@font-face\s*\{[^}]*\}/g) ?? [];

describe("woff2-only font faces", () => {
  it.each(PACKAGE_CSS)("%s keeps one woff2 source per face and its subset", (name) => {
    const original = readFileSync(require.resolve(name), "utf8");
    const reduced = woff2Only(original);
    expect(reduced).not.toMatch(/\.(woff|ttf|eot|otf)\b(?!2)/i);
    const before = fontFaces(original);
    const after = fontFaces(reduced);
    expect(after).toHaveLength(before.length);
    after.forEach((face, i) => {
      expect(face.match(/url\(/g)).toHaveLength(1);
      expect(face).toMatch(/\.woff2/);
      expect(face.match(/unicode-range:[^;]*/)?.[0]).toBe(before[i]?.match(/unicode-range:[^;]*/)?.[0]);
    });
  });

  it("leaves rules other than font faces alone, and refuses a face it would leave without a source", () => {
    const css = '.ti{font-family:"tabler-icons"}.x{background:url(a.woff)}';
    expect(woff2Only(css)).toBe(css);
    expect(() => woff2Only('@font-face{font-family:x;src:url(x.woff) format("woff")}')).toThrow(/without a woff2/);
  });
});
