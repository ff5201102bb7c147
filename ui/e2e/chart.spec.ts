import { expect, test, type Locator, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { LOCAL_BROKER_PORT } from "../config";
import { signInSeedUser } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The trading chart in Chromium against the real broker simulator (started by the global set-up on
// the local profile's broker port with its control API and 250 ms ticks).

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
const CONTROL = `http://127.0.0.1:${LOCAL_BROKER_PORT}/control`;

async function control(page: Page, path: string, body: Record<string, unknown> = {}): Promise<void> {
  const res = await page.request.post(`${CONTROL}/${path}`, { data: body });
  expect(res.ok(), `control ${path}`).toBe(true);
}

async function openTradeChart(page: Page): Promise<Locator> {
  await page.goto("/");
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Trade", exact: true }).click();
  const chart = page.getByTestId("trading-chart");
  await expect(chart).toHaveAttribute("data-symbol", "BOOM500");
  return chart;
}

async function candleCount(chart: Locator): Promise<number> {
  return Number(await chart.getAttribute("data-candles"));
}

/** What the chart reports of its view: the candles held and where the newest one sits. */
async function chartView(chart: Locator) {
  const read = async (name: string) => Number(await chart.getAttribute(`data-${name}`));
  const candles = await read("candles");
  return {
    newest: candles - 1,
    from: await read("visible-from"),
    to: await read("visible-to"),
    newestX: await read("last-bar-x"),
    plotWidth: await read("plot-width"),
  };
}

/** The newest candle is among the bars drawn and lies left of the price axis. */
async function newestCandleOnScreen(chart: Locator): Promise<boolean> {
  const v = await chartView(chart);
  return v.newest >= v.from && v.newest < v.to && v.newestX > 0 && v.newestX < v.plotWidth;
}

function sidebarButton(page: Page, name: string): Locator {
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });
}

/**
 * Leaves the trade screen while ticks land on the hidden chart, then returns. The chart kit
 * measures its container on every update, so the first tick while hidden squeezes its plot to
 * nothing, the same state a new candle formed while away would meet.
 */
async function awayWhileTicksArrive(page: Page, chart: Locator): Promise<void> {
  await sidebarButton(page, "Dashboard").click();
  await expect(chart).toBeHidden();
  await expect(chart).toHaveAttribute("data-plot-width", "0", { timeout: 10_000 });
  for (let tick = 0; tick < 3; tick += 1) {
    const close = await chart.getAttribute("data-last-close");
    await expect.poll(() => chart.getAttribute("data-last-close"), { timeout: 10_000 }).not.toBe(close);
  }
  await sidebarButton(page, "Trade").click();
  await expect(chart).toBeVisible();
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
  await signInSeedUser(page);
});

test.afterEach(async ({ page }) => {
  await control(page, "delay", { ms: 0 });
});

test("fills with history, then follows live updates", async ({ page }) => {
  const chart = await openTradeChart(page);
  await expect(chart).toHaveAttribute("data-loading", "false");
  await expect.poll(() => candleCount(chart)).toBeGreaterThanOrEqual(100);
  await expect(chart.locator(".chart-loading")).toHaveCount(0);
  await expect(chart.locator("canvas").first()).toBeVisible();

  const first = await chart.getAttribute("data-last-close");
  expect(Number(first)).toBeGreaterThan(0);
  // With a tick every 250 ms the newest close changes within a few ticks.
  await expect.poll(() => chart.getAttribute("data-last-close"), { timeout: 10_000 }).not.toBe(first);
  await expect(page.getByTestId("preview-price")).not.toHaveText("—");
});

test("shows the loading layer after every socket drops, then refills", async ({ page }) => {
  const chart = await openTradeChart(page);
  await expect(chart).toHaveAttribute("data-loading", "false");
  const before = await candleCount(chart);
  const loads = Number(await chart.getAttribute("data-history-loads"));
  expect(loads).toBeGreaterThanOrEqual(1);

  // The layer lasts from the reconnect until the renewed history arrives, a fraction of a second
  // on loopback, so watch for it on every frame from before the drop.
  await control(page, "delay", { ms: 1500 });
  const layer = page.waitForFunction(
    () => document.querySelector('[data-testid="trading-chart"][data-loading="true"] .chart-loading')?.textContent ?? null,
    null,
    { polling: "raf", timeout: 10_000 },
  );
  await control(page, "drop");
  expect(await (await layer).jsonValue()).toMatch(/^(Connecting to Deriv…|Loading BOOM500…)$/);

  await control(page, "delay", { ms: 0 });
  await expect(chart).toHaveAttribute("data-loading", "false", { timeout: 10_000 });
  await expect(chart.locator(".chart-loading")).toHaveCount(0);
  // A fresh history replaced the data.
  await expect
    .poll(async () => Number(await chart.getAttribute("data-history-loads")), { timeout: 10_000 })
    .toBeGreaterThan(loads);
  expect(await candleCount(chart)).toBeGreaterThanOrEqual(Math.min(before, 100));
  const after = await chart.getAttribute("data-last-close");
  await expect.poll(() => chart.getAttribute("data-last-close"), { timeout: 10_000 }).not.toBe(after);
});

test("recolours the live chart when the theme changes", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  const chart = await openTradeChart(page);
  await expect(chart).toHaveAttribute("data-loading", "false");
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
  await chart.screenshot({ path: join(OUTPUT, "chart-dark.png") });

  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
  // The same chart instance is restyled: its canvases stay in place.
  const canvasesBefore = await chart.locator("canvas").count();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await chart.screenshot({ path: join(OUTPUT, "chart-light.png") });
  expect(await chart.locator("canvas").count()).toBe(canvasesBefore);
});

test("returns to the newest candle after the trade screen was hidden", async ({ page }) => {
  const chart = await openTradeChart(page);
  await expect(chart).toHaveAttribute("data-loading", "false");
  await expect.poll(() => newestCandleOnScreen(chart)).toBe(true);
  const before = await chartView(chart);

  await awayWhileTicksArrive(page, chart);
  await expect.poll(() => newestCandleOnScreen(chart), { timeout: 5_000 }).toBe(true);
  const after = await chartView(chart);
  expect(after.newest).toBeGreaterThanOrEqual(before.newest);
  expect(after.plotWidth).toBe(before.plotWidth);
});

test("keeps the user's place in history through resizes while on screen", async ({ page }) => {
  const chart = await openTradeChart(page);
  await expect(chart).toHaveAttribute("data-loading", "false");
  await expect.poll(() => newestCandleOnScreen(chart)).toBe(true);

  // Drag the candles to the right to look back in history.
  const box = await chart.boundingBox();
  if (!box) throw new Error("chart has no box");
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.3, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.3 + 400, y, { steps: 10 });
  await page.mouse.up();
  await expect.poll(() => newestCandleOnScreen(chart)).toBe(false);
  const scrolled = await chartView(chart);

  await page.setViewportSize({ width: 1100, height: 800 });
  await expect.poll(async () => (await chartView(chart)).plotWidth).toBeLessThan(scrolled.plotWidth);
  const close = await chart.getAttribute("data-last-close");
  await expect.poll(() => chart.getAttribute("data-last-close"), { timeout: 10_000 }).not.toBe(close);
  expect(await newestCandleOnScreen(chart)).toBe(false);

  // Coming back from another screen is a fresh look at the market: the live edge.
  await awayWhileTicksArrive(page, chart);
  await expect.poll(() => newestCandleOnScreen(chart), { timeout: 5_000 }).toBe(true);
});
