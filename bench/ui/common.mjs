// What the UI benchmarks share: the UI's packages, the Chromium they run, a static server for a
// built page, the in-page tick-to-paint probe and percentiles.
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { extname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

/** Imports a package installed for the UI in `uiDir` (vite, playwright-core, ...). */
export function uiPackageLoader(uiDir) {
  const require = createRequire(join(uiDir, "package.json"));
  return (name) => import(pathToFileURL(require.resolve(name)).href);
}

export const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};

/** Serves `dir` on a free loopback port; the server's close goes on `cleanups`. Resolves to its base URL. */
export function serveStatic(dir, cleanups) {
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const file = resolve(
      dir,
      "." + (path === "/" ? "/index.html" : decodeURIComponent(path)),
    );
    if (
      !file.startsWith(dir) ||
      !existsSync(file) ||
      !statSync(file).isFile()
    ) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      "content-type": TYPES[extname(file)] ?? "application/octet-stream",
    });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () => {
      cleanups.push(() => new Promise((done) => server.close(() => done())));
      ok(`http://127.0.0.1:${server.address().port}`);
    }),
  );
}

// Runs in the page before its scripts (page.addInitScript): stamps every candle update as it
// arrives on a socket and the animation frame after the chart shows that close; the delays collect
// in window.__bench.samples.
export function instrumentTickToPaint() {
  const arrivals = new Map();
  const samples = [];
  window.__bench = { samples };
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (ev) => {
        const t = performance.now();
        if (typeof ev.data !== "string" || !ev.data.includes('"ohlc"')) return;
        try {
          const o = JSON.parse(ev.data).ohlc;
          arrivals.set(`${o.symbol}|${Number(o.close)}`, t);
        } catch {}
      });
    }
  };
  new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target;
      const key = `${el.dataset.symbol}|${Number(el.dataset.lastClose)}`;
      const at = arrivals.get(key);
      if (at === undefined) continue;
      arrivals.delete(key);
      requestAnimationFrame(() => samples.push(performance.now() - at));
    }
  }).observe(document, {
    subtree: true,
    attributes: true,
    attributeFilter: ["data-last-close"],
  });
}

/** The p-th percentile of an ascending list. */
export const pct = (sorted, p) =>
  sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
