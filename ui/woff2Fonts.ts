// Build step: the font packages' @font-face rules name woff and TrueType copies beside each woff2
// file for old browsers. The web view reads woff2, so the rules keep only their woff2 sources and
// the other copies never reach the bundle. Everything else of a rule (family, weight,
// unicode-range subsets) stays as the package wrote it.

import type { Plugin } from "vite";

// A comma between sources, not one inside url(...) or format(...).
const SOURCE_SEPARATOR = /,(?![^(]*\))/;
const WOFF2_URL = /url\(\s*["']?[^"')]*\.woff2(?:[?#][^"')]*)?["']?\s*\)/i;

/** The stylesheet with every font-face `src` reduced to its woff2 sources. */
export function woff2Only(css: string): string {
  return css.replace(/@font-face\s*\{[^}]*\}/g, (rule) =>
    rule.replace(/(\bsrc\s*:\s*)([^;}]+)/g, (whole, head: string, sources: string) => {
      const kept = sources.split(SOURCE_SEPARATOR).filter((source) => WOFF2_URL.test(source));
      if (kept.length === 0) throw new Error(`font-face without a woff2 source: ${whole}`);
      return head + kept.map((source) => source.trim()).join(", ");
    }),
  );
}

/** Applies woff2Only to every stylesheet before Vite resolves its url() references. */
export function woff2OnlyFonts(): Plugin {
  return {
    name: "varnel-woff2-only-fonts",
    enforce: "pre",
    transform(code, id) {
      if (!/\.css(?:$|\?)/.test(id) || !code.includes("@font-face")) return null;
      return { code: woff2Only(code), map: null };
    },
  };
}
