// What the page loads before its first paint, and what it loads later on demand, from a built UI
// folder: follows index.html's scripts, module preloads and stylesheets (and the static imports of
// those scripts, which the browser fetches before running them), compresses each file with Brotli
// at quality 11 and prints the sizes. Fonts are listed as referenced by the first-paint stylesheets;
// the browser fetches only the subsets a painted text uses.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, posix, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const JS_GOAL_KB = 130;
const dist = process.argv[2];
if (!dist) throw new Error("usage: measure.mjs <ui dist folder>");

const kb = (bytes) => (bytes / 1024).toFixed(1);
const brotli = (file) =>
  brotliCompressSync(readFileSync(join(dist, file)), {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: statSync(join(dist, file)).size,
    },
  }).length;

/** Paths relative to the folder, resolved against the file that names them. */
function resolveFrom(fromFile, ref) {
  const clean = ref.split(/[?#]/)[0];
  if (/^[a-z]+:/i.test(clean) || clean.startsWith("//")) return null;
  return posix.normalize(
    clean.startsWith("/")
      ? clean.slice(1)
      : posix.join(posix.dirname(fromFile), clean),
  );
}

function attr(tag, name) {
  return (
    new RegExp(`\\s${name}\\s*=\\s*["']([^"']*)["']`, "i").exec(tag)?.[1] ??
    null
  );
}

const html = readFileSync(join(dist, "index.html"), "utf8");
const firstPaint = { js: new Set(), css: new Set() };
for (const [tag] of html.matchAll(/<script\b[^>]*>/gi)) {
  const src = attr(tag, "src");
  if (src) firstPaint.js.add(resolveFrom("index.html", src));
}
for (const [tag] of html.matchAll(/<link\b[^>]*>/gi)) {
  const rel = (attr(tag, "rel") ?? "").toLowerCase();
  const href = attr(tag, "href");
  if (!href) continue;
  if (rel === "modulepreload")
    firstPaint.js.add(resolveFrom("index.html", href));
  else if (rel === "stylesheet")
    firstPaint.css.add(resolveFrom("index.html", href));
}

// Static imports of the first-paint scripts load before they run; dynamic import() calls do not.
const pending = [...firstPaint.js];
while (pending.length > 0) {
  const file = pending.pop();
  const code = readFileSync(join(dist, file), "utf8");
  for (const m of code.matchAll(
    /(?:^|[;\n}])\s*(?:import|export)\s*(?:[\w*${},\s]+?\s*from\s*)?["']([^"']+\.js)["']/g,
  )) {
    const dep = resolveFrom(file, m[1]);
    if (dep && !firstPaint.js.has(dep)) {
      firstPaint.js.add(dep);
      pending.push(dep);
    }
  }
}

const fonts = new Set();
for (const css of firstPaint.css) {
  const text = readFileSync(join(dist, css), "utf8");
  for (const m of text.matchAll(/url\(\s*["']?([^"')]+)["']?\s*\)/g)) {
    const file = resolveFrom(css, m[1]);
    if (file && /\.(woff2?|ttf|otf|eot)$/i.test(file)) fonts.add(file);
  }
}

function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory()
      ? walk(join(dir, e.name))
      : [relative(dist, join(dir, e.name)).split("\\").join("/")],
  );
}
const all = walk(dist);

function total(files) {
  return [...files].reduce((sum, f) => sum + brotli(f), 0);
}

const jsBefore = total(firstPaint.js);
console.log(
  `JS before first paint: ${kb(jsBefore)} KB brotli (goal <= ${JS_GOAL_KB} KB)`,
);
for (const f of [...firstPaint.js].sort())
  console.log(
    `  ${f}  ${kb(statSync(join(dist, f)).size)} KB raw, ${kb(brotli(f))} KB brotli`,
  );
console.log(`CSS before first paint: ${kb(total(firstPaint.css))} KB brotli`);
for (const f of [...firstPaint.css].sort())
  console.log(
    `  ${f}  ${kb(statSync(join(dist, f)).size)} KB raw, ${kb(brotli(f))} KB brotli`,
  );
const fontBytes = [...fonts].reduce(
  (sum, f) => sum + statSync(join(dist, f)).size,
  0,
);
console.log(
  `Fonts named by the first-paint CSS: ${fonts.size} files, ${kb(fontBytes)} KB (fetched only for glyphs painted)`,
);
const otherFonts = all.filter((f) => /\.(woff|ttf|otf|eot)$/i.test(f));
console.log(
  `Font files other than woff2 in the folder: ${otherFonts.length}${otherFonts.length ? ` (${otherFonts.slice(0, 4).join(", ")}${otherFonts.length > 4 ? ", …" : ""})` : ""}`,
);

const later = all
  .filter(
    (f) =>
      /\.(js|css)$/.test(f) && !firstPaint.js.has(f) && !firstPaint.css.has(f),
  )
  .sort();
console.log(`On demand: ${later.length} files, ${kb(total(later))} KB brotli`);
for (const f of later)
  console.log(
    `  ${f}  ${kb(statSync(join(dist, f)).size)} KB raw, ${kb(brotli(f))} KB brotli`,
  );
