// Simulated trading in Chromium: the generated market and the simulated engine following 50 open
// contracts on one market, as the trade screen does for a demo user. Prints the page's CPU share
// (renderer main thread: Performance.getMetrics TaskDuration and ScriptDuration over wall time) and
// its frame rate (animation frames per second), first with the market alone, then with the
// contracts. No server or broker is needed: the commission falls back to the estimate.
// usage: node bench.mjs <ui dir>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  CHROMIUM,
  CHROMIUM_ARGS,
  serveStatic,
  uiPackageLoader,
} from "../common.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [uiDirArg] = process.argv.slice(2);
if (!uiDirArg) throw new Error("usage: bench.mjs <ui dir>");
const uiDir = resolve(uiDirArg);
const SECONDS = Number(process.env.BENCH_SIM_SECONDS ?? 20);
const CONTRACTS = Number(process.env.BENCH_SIM_CONTRACTS ?? 50);
const GOAL_CPU_PCT = 5;

const load = uiPackageLoader(uiDir);

const cleanups = [];
async function cleanup() {
  for (const c of cleanups.reverse()) await c().catch(() => {});
}

async function buildPage() {
  const { build } = await load("vite");
  const outDir = mkdtempSync(join(tmpdir(), "varnel-bench-sim-"));
  cleanups.push(async () => rmSync(outDir, { recursive: true, force: true }));
  await build({
    configFile: false,
    logLevel: "warn",
    root: join(here, "page"),
    base: "./",
    define: { __VARNEL_PROFILE__: JSON.stringify("local") },
    build: { outDir, emptyOutDir: true, target: "es2022" },
  });
  return outDir;
}

async function measure(context, base, contracts) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${base}/?contracts=${contracts}&symbol=BOOM500`);
  await page.waitForFunction(
    () => window.__bench?.ready || window.__bench?.error,
    null,
    { timeout: 30_000 },
  );
  const failed = await page.evaluate(() => window.__bench.error);
  if (failed) throw new Error(`placing failed: ${failed}`);
  await page.waitForTimeout(3000); // let start-up work settle
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  const metric = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const a = await metric();
  const framesA = await page.evaluate(() => window.__bench.frames);
  const t0 = Date.now();
  await page.waitForTimeout(SECONDS * 1000);
  const b = await metric();
  const framesB = await page.evaluate(() => window.__bench.frames);
  const wall = (Date.now() - t0) / 1000;
  const open = await page.evaluate(
    () => document.querySelectorAll("#trades tr").length,
  );
  await page.close();
  if (errors.length > 0) throw new Error(`page errors: ${errors.join("; ")}`);
  return {
    wall,
    open,
    cpu: ((b.TaskDuration - a.TaskDuration) / wall) * 100,
    script: ((b.ScriptDuration - a.ScriptDuration) / wall) * 100,
    fps: (framesB - framesA) / wall,
  };
}

async function main() {
  const pw = await load("playwright-core");
  const chromium = pw.chromium ?? pw.default.chromium;
  const dir = await buildPage();
  const base = await serveStatic(dir, cleanups);
  const profile = mkdtempSync(join(tmpdir(), "varnel-bench-sim-profile-"));
  cleanups.push(async () => rmSync(profile, { recursive: true, force: true }));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: CHROMIUM_ARGS,
  });
  cleanups.push(() => context.close());

  const line = (label, r) =>
    `${label} (${r.wall.toFixed(0)} s): ${r.cpu.toFixed(2)} % of a core (script ${r.script.toFixed(2)} %), ${r.fps.toFixed(1)} frames/s`;
  const alone = await measure(context, base, 0);
  console.log(line("simulated market, no contracts", alone));
  const busy = await measure(context, base, CONTRACTS);
  console.log(line(`simulated market, ${busy.open} contracts followed`, busy));
  console.log(
    `goal: < ${GOAL_CPU_PCT} % of a core with ${CONTRACTS} contracts (now ${busy.cpu.toFixed(2)} %), ` +
      `frame rate holds (${alone.fps.toFixed(1)} -> ${busy.fps.toFixed(1)} frames/s)`,
  );
}

try {
  await main();
} finally {
  await cleanup();
}
