// UI benchmarks in Chromium against the real broker simulator on a free loopback port:
//   1. tick-to-paint: from the moment a candle update reaches the page's socket to the animation
//      frame after the chart shows its close (p50/p95/p99 over BENCH_SAMPLES updates);
//   2. CPU of the page's renderer main thread with two live charts at the broker's real pace
//      (one tick a second), over BENCH_CPU_SECONDS.
// usage: node bench.mjs <ui dir> <brokersim binary>
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { serveStatic, instrumentTickToPaint, pct } from "./common.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [uiDirArg, brokerBin] = process.argv.slice(2);
if (!uiDirArg || !brokerBin) throw new Error("usage: bench.mjs <ui dir> <brokersim binary>");
const uiDir = resolve(uiDirArg);
const SAMPLES = Number(process.env.BENCH_SAMPLES ?? 200);
const CPU_SECONDS = Number(process.env.BENCH_CPU_SECONDS ?? 30);
const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

const require = createRequire(join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);

const cleanups = [];
async function cleanup() {
  for (const c of cleanups.reverse()) await c().catch(() => {});
}

async function buildPage() {
  const { build } = await load("vite");
  const react = (await load("@vitejs/plugin-react")).default;
  const outDir = mkdtempSync(join(tmpdir(), "varnel-bench-ui-"));
  cleanups.push(async () => rmSync(outDir, { recursive: true, force: true }));
  const modules = join(uiDir, "node_modules");
  await build({
    configFile: false,
    logLevel: "warn",
    root: join(here, "page"),
    base: "./",
    plugins: [react()],
    define: { __VARNEL_PROFILE__: JSON.stringify("local") },
    resolve: { alias: [{ find: /^(react|react-dom|klinecharts)(\/.*)?$/, replacement: `${modules}/$1$2` }] },
    build: { outDir, emptyOutDir: true, target: "es2022" },
  });
  return outDir;
}


function startBroker(tickMs) {
  const data = mkdtempSync(join(tmpdir(), "varnel-bench-broker-"));
  const child = spawn(brokerBin, ["--port", "0", "--data", data, "--tick-ms", String(tickMs), "--seed", "7"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  cleanups.push(async () => {
    if (child.exitCode === null) {
      const gone = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await gone;
    }
    rmSync(data, { recursive: true, force: true });
  });
  return new Promise((ok, fail) => {
    let out = "";
    const timer = setTimeout(() => fail(new Error(`brokersim did not start:\n${out}`)), 15_000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        ok(`ws://127.0.0.1:${m[1]}/trading/v1/options/ws/public`);
      }
    });
    child.on("error", (err) => fail(err));
    child.on("exit", (code) => fail(new Error(`brokersim exited with ${code}:\n${out}`)));
  });
}



async function main() {
  const pw = await load("playwright-core");
  const chromium = pw.chromium ?? pw.default.chromium;
  const dir = await buildPage();
  const base = await serveStatic(dir, cleanups);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  cleanups.push(() => browser.close());

  // 1. Tick-to-paint, with updates every 250 ms for enough samples.
  {
    const ws = await startBroker(250);
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(instrumentTickToPaint);
    await page.goto(`${base}/?ws=${encodeURIComponent(ws)}&symbols=BOOM500,CRASH500`);
    const deadline = Date.now() + 120_000;
    let n = 0;
    while (n < SAMPLES && Date.now() < deadline) {
      await page.waitForTimeout(500);
      n = await page.evaluate(() => window.__bench.samples.length);
    }
    const samples = (await page.evaluate(() => window.__bench.samples.slice())).sort((a, b) => a - b);
    await page.close();
    if (samples.length === 0) throw new Error("no candle update reached the chart");
    console.log(
      `tick-to-paint (${samples.length} updates): p50 ${pct(samples, 50).toFixed(1)} ms, ` +
        `p95 ${pct(samples, 95).toFixed(1)} ms, p99 ${pct(samples, 99).toFixed(1)} ms, max ${samples[samples.length - 1].toFixed(1)} ms (goal: p99 < 50 ms)`,
    );
  }

  // 2. CPU with two live charts at one tick a second.
  {
    const ws = await startBroker(1000);
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${base}/?ws=${encodeURIComponent(ws)}&symbols=BOOM500,CRASH500`);
    await page.waitForFunction(() => document.querySelectorAll('[data-loading="false"]').length === 2, null, { timeout: 30_000 });
    await page.waitForTimeout(3000); // let start-up work settle
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
    const metric = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    };
    const a = await metric();
    const t0 = Date.now();
    await page.waitForTimeout(CPU_SECONDS * 1000);
    const b = await metric();
    const wall = (Date.now() - t0) / 1000;
    const busy = b.TaskDuration - a.TaskDuration;
    const script = b.ScriptDuration - a.ScriptDuration;
    const paint = (b.LayoutDuration - a.LayoutDuration) + (b.RecalcStyleDuration - a.RecalcStyleDuration);
    console.log(
      `cpu, two live charts (${wall.toFixed(0)} s): ${((busy / wall) * 100).toFixed(2)} % of a core ` +
        `(script ${((script / wall) * 100).toFixed(2)} %, style+layout ${((paint / wall) * 100).toFixed(2)} %) (goal: < 3 %)`,
    );
    await page.close();
  }
}

try {
  await main();
} finally {
  await cleanup();
}
