// Tick-to-paint on the chart analysis screen with three indicators (two on the candles, one in a
// pane of its own) and twenty drawings: the application's own UI (built here with the stand-ins'
// addresses) in Chromium against the real Varnel server and broker simulator on free loopback
// ports. The seeded user, connected to the simulator's "alice", opens the screen on Boom 500 at
// one minute with that layout stored, then the page measures from the moment a candle update
// reaches its socket to the animation frame after the chart shows that close (as bench/ui does),
// for BENCH_CHARTS_SECONDS.
// usage: node bench.mjs <ui dir>   (VARNEL_BUILD_DIR names the build holding both stand-ins)
import { resolve } from "node:path";
import { pct } from "../common.mjs";
import {
  openSignedInPage,
  runBounded,
  showingPageOnFailure,
} from "../signedInPage.mjs";

const [uiDirArg] = process.argv.slice(2);
if (!uiDirArg) throw new Error("usage: bench.mjs <ui dir>");
const uiDir = resolve(uiDirArg);
const SECONDS = Number(process.env.BENCH_CHARTS_SECONDS ?? 20);
const GOAL_P99_MS = 50;
const INDICATORS = ["MA", "BOLL", "RSI"];
const DRAWINGS = 20;

async function main() {
  const cleanups = [];
  await runBounded("charts", SECONDS, cleanups, async () => {
    const { page, session } = await openSignedInPage(uiDir, "charts", cleanups);
    await showingPageOnFailure(page, () => measure(page, session.user.id));
  });
}

/** Drawings around `price` on the chart of BOOM500 at one minute: lines, trendlines and channels. */
function drawingsAround(price, newestMs) {
  const out = [];
  for (let i = 0; i < DRAWINGS; i += 1) {
    const at = (back) => newestMs - back * 60_000;
    const offset = ((i % 10) - 5) * 0.8;
    const kind = i % 4;
    if (kind === 0)
      out.push({
        id: `bench-${i}`,
        name: "horizontalStraightLine",
        points: [{ timestamp: at(5), value: price + offset }],
      });
    else if (kind === 1)
      out.push({
        id: `bench-${i}`,
        name: "segment",
        points: [
          { timestamp: at(90 - i), value: price + offset },
          { timestamp: at(10), value: price - offset },
        ],
      });
    else if (kind === 2)
      out.push({
        id: `bench-${i}`,
        name: "rayLine",
        points: [
          { timestamp: at(60 - i), value: price - offset },
          { timestamp: at(20), value: price + offset / 2 },
        ],
      });
    else
      out.push({
        id: `bench-${i}`,
        name: "priceChannelLine",
        points: [
          { timestamp: at(80 - i), value: price + offset },
          { timestamp: at(30), value: price + offset + 1 },
          { timestamp: at(50), value: price + offset - 2 },
        ],
      });
  }
  return out;
}

async function openCharts(page) {
  await page
    .getByRole("navigation", { name: "Main navigation" })
    .getByRole("button", { name: "Charts", exact: true })
    .click();
  await page.waitForSelector(
    "[data-testid='analysis-chart'][data-loading='false'][data-last-close]",
    { timeout: 30_000 },
  );
}

async function measure(page, userId) {
  await openCharts(page);
  const { price, newest } = await page.evaluate(() => {
    const frame = document.querySelector("[data-testid='analysis-chart']");
    return {
      price: Number(frame.dataset.lastClose),
      newest: Date.now() - (Date.now() % 60_000),
    };
  });
  // The layout under test, stored as the page stores it, then the screen opened afresh.
  await page.evaluate(
    ({ userId, drawings, indicators }) => {
      localStorage.setItem(
        `varnel_chart_drawings:${userId}`,
        JSON.stringify({ "BOOM500:1m": drawings }),
      );
      localStorage.setItem(
        `varnel_chart_indicators:${userId}`,
        JSON.stringify(indicators),
      );
    },
    { userId, drawings: drawingsAround(price, newest), indicators: INDICATORS },
  );
  await page
    .getByRole("navigation", { name: "Main navigation" })
    .getByRole("button", { name: "Dashboard", exact: true })
    .click();
  await openCharts(page);
  await page.waitForFunction(
    ({ drawings, indicators }) => {
      const frame = document.querySelector("[data-testid='analysis-chart']");
      return (
        frame?.dataset.drawings === String(drawings) &&
        frame?.dataset.indicators === indicators
      );
    },
    { drawings: DRAWINGS, indicators: INDICATORS.join(" ") },
    { timeout: 20_000 },
  );

  await page.evaluate(() => (window.__bench.samples.length = 0));
  await page.waitForTimeout(SECONDS * 1000);
  const samples = (
    await page.evaluate(() => window.__bench.samples.slice())
  ).sort((a, b) => a - b);
  if (samples.length === 0)
    throw new Error("no candle update reached the chart screen");
  const p99 = pct(samples, 99);
  console.log(
    `charts screen tick-to-paint, ${INDICATORS.length} indicators and ${DRAWINGS} drawings (${samples.length} updates over ${SECONDS} s): ` +
      `p50 ${pct(samples, 50).toFixed(1)} ms, p95 ${pct(samples, 95).toFixed(1)} ms, p99 ${p99.toFixed(1)} ms, ` +
      `max ${samples[samples.length - 1].toFixed(1)} ms (goal: p99 < ${GOAL_P99_MS} ms)`,
  );
  if (p99 >= GOAL_P99_MS) process.exitCode = 1;
}

await main();
