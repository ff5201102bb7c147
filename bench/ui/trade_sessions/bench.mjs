// Tick-to-paint on the trade screen with three manual sessions running: the application's own UI
// (built here with the stand-ins' addresses) in Chromium against the real Varnel server and broker
// simulator on free loopback ports. The seeded user, connected to the simulator's "alice", places a
// batch on the virtual account on each of three markets through the screen, then the page measures
// from the moment a candle update reaches its socket to the animation frame after the chart shows
// that close (as bench/ui does), for BENCH_TRADE_SECONDS.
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
const SECONDS = Number(process.env.BENCH_TRADE_SECONDS ?? 20);
const GOAL_P99_MS = 50;
const MARKETS = ["Boom 500", "Boom 1000", "Crash 500"];
const BATCH = 2;

async function placeBatch(page, market) {
  const tab = page
    .getByRole("tablist", { name: "Markets" })
    .getByRole("tab", { name: new RegExp(`${market}$`) });
  await tab.click();
  await page.waitForFunction(
    (m) => document.querySelector(".trade-market-name")?.textContent === m,
    market,
    {
      timeout: 10_000,
    },
  );
  await page.waitForFunction(
    () => {
      const t = document
        .querySelector("[data-testid='preview-price']")
        ?.textContent?.trim();
      return !!t && t !== "—";
    },
    null,
    { timeout: 30_000 },
  );
  const card = page.getByTestId("place-trades");
  await card.getByRole("button", { name: "0.25", exact: true }).click();
  await card.getByRole("button", { name: "0.10", exact: true }).click();
  await card
    .getByLabel("Number of trades", { exact: true })
    .fill(String(BATCH));
  await card
    .getByRole("button", { name: `Buy ×${BATCH}`, exact: true })
    .click({ timeout: 10_000 });
  await page.waitForFunction(
    (n) =>
      document.querySelectorAll(".trade-list-row[data-live='true']").length ===
      n,
    BATCH,
    { timeout: 30_000 },
  );
}

async function main() {
  const cleanups = [];
  await runBounded("trade_sessions", SECONDS, cleanups, async () => {
    const { page, session } = await openSignedInPage(uiDir, "trade", cleanups);
    await showingPageOnFailure(page, () => measure(page));
  });
}

async function measure(page) {
  await page
    .getByRole("navigation", { name: "Main navigation" })
    .getByRole("button", { name: "Trade", exact: true })
    .click();
  const demo = page.locator(".topbar").getByRole("button", { name: /^Demo/ });
  await demo.click();
  await page.waitForFunction(
    () =>
      document
        .querySelector("[data-testid='trade-account']")
        ?.getAttribute("data-kind") === "virtual",
    null,
    { timeout: 20_000 },
  );
  for (const market of MARKETS) await placeBatch(page, market);
  const active = await page.locator(".trade-tab .trade-active").count();
  if (active !== MARKETS.length)
    throw new Error(
      `${active} markets show "Active" after placing, not ${MARKETS.length}`,
    );

  // Measure from here, with the three sessions running and the last market's chart on screen.
  await page.evaluate(() => (window.__bench.samples.length = 0));
  await page.waitForTimeout(SECONDS * 1000);
  const samples = (
    await page.evaluate(() => window.__bench.samples.slice())
  ).sort((a, b) => a - b);
  const stillActive = await page.locator(".trade-tab .trade-active").count();
  const live = await page.evaluate(
    () => document.querySelectorAll(".trade-list-row[data-live='true']").length,
  );
  if (samples.length === 0)
    throw new Error("no candle update reached the trade screen's chart");
  const p99 = pct(samples, 99);
  console.log(
    `trade screen tick-to-paint, ${MARKETS.length} sessions of ${BATCH} trades (${samples.length} updates over ${SECONDS} s): ` +
      `p50 ${pct(samples, 50).toFixed(1)} ms, p95 ${pct(samples, 95).toFixed(1)} ms, p99 ${p99.toFixed(1)} ms, ` +
      `max ${samples[samples.length - 1].toFixed(1)} ms (goal: p99 < ${GOAL_P99_MS} ms) ` +
      `[sessions still active at the end: ${stillActive}, live trades on the shown market: ${live}]`,
  );
  if (p99 >= GOAL_P99_MS) process.exitCode = 1;
}

await main();
