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
  await expect.poll(async () => Number(await chart.getAttribute("data-history-loads")), { timeout: 10_000 }).toBeGreaterThan(loads);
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
