import { expect, test, type Locator, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildChartFile } from "../charts/drawingFile";
import { apiAcceptTerms, apiLogin, signInSeedUser, storeSignInBeforeLoad } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The chart analysis screen in Chromium: a demo-role user on the generated market draws, switches
// indicators and auto-draw on, reloads and imports a file, in both themes; the seeded user watches
// the broker simulator's live candles at another candle length.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");

async function openCharts(page: Page): Promise<Locator> {
  await page.goto("/");
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Charts", exact: true }).click();
  const chart = page.getByTestId("analysis-chart");
  await expect(chart).toHaveAttribute("data-loading", "false");
  return chart;
}

async function theme(page: Page, want: "light" | "dark"): Promise<void> {
  const current = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  if (current !== want) await page.getByRole("button", { name: "Toggle theme" }).click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", want);
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("a demo-role user draws, keeps drawings and layout across a reload, and imports a file", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  const session = await apiLogin(page.request, "demo@varnel.local", "demo-pass-1");
  await apiAcceptTerms(page.request, session.token);
  await storeSignInBeforeLoad(page, session);
  const chart = await openCharts(page);
  await expect(chart).toHaveAttribute("data-symbol", "BOOM500");
  expect(Number(await chart.getAttribute("data-candles"))).toBeGreaterThanOrEqual(200);
  await expect(page.getByRole("group", { name: "Candle length" }).getByRole("button")).toHaveText(["1m"]);
  await expect(page.getByText("Analysis aids on randomly generated synthetic indices")).toBeVisible();

  // A horizontal line from the keyboard, placed with one click.
  await page.keyboard.press("h");
  await expect(chart).toHaveAttribute("data-active-tool", "horizontalStraightLine");
  const box = await chart.boundingBox();
  if (!box) throw new Error("chart has no box");
  await page.mouse.click(box.x + box.width * 0.4, box.y + box.height * 0.5);
  await expect(chart).toHaveAttribute("data-drawings", "1");
  await expect(chart).toHaveAttribute("data-active-tool", "cursor");

  await page.getByRole("button", { name: "Indicators", exact: true }).click();
  await page.getByRole("menuitemcheckbox", { name: "RSI", exact: true }).click();
  await page.getByRole("menuitemcheckbox", { name: "Moving Average", exact: true }).click();
  await expect(chart).toHaveAttribute("data-indicators", "MA RSI");
  await page.keyboard.press("Escape");
  await page.getByRole("switch", { name: "Auto-draw" }).click();
  await expect(chart).not.toHaveAttribute("data-auto-levels", "0");

  await page.reload();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Charts", exact: true }).click();
  await expect(chart).toHaveAttribute("data-loading", "false");
  await expect(chart).toHaveAttribute("data-drawings", "1");
  await expect(chart).toHaveAttribute("data-indicators", "MA RSI");
  await expect(chart).not.toHaveAttribute("data-auto-levels", "0");

  // A file of Crash 500 adds its line there and shows that chart.
  const file = buildChartFile(
    "CRASH500",
    "1m",
    [{ id: "imported-1", name: "horizontalStraightLine", points: [{ value: 2900 }] }],
    ["MA"],
  );
  await page
    .getByTestId("chart-import-file")
    .setInputFiles({ name: "chart.json", mimeType: "application/json", buffer: Buffer.from(file) });
  await expect(page.getByRole("status").filter({ hasText: "Imported 1 drawing" })).toBeVisible();
  await expect(chart).toHaveAttribute("data-symbol", "CRASH500");
  await expect(chart).toHaveAttribute("data-loading", "false");
  await expect(chart).toHaveAttribute("data-drawings", "1");
  await expect(chart).toHaveAttribute("data-indicators", "MA");

  for (const mode of ["dark", "light"] as const) {
    await theme(page, mode);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.locator(".charts-page").screenshot({ path: join(OUTPUT, `charts-${mode}.png`) });
  }
});

test("the broker's live candles at another length, with the shortcut list", async ({ page }) => {
  await signInSeedUser(page);
  const chart = await openCharts(page);
  const first = await chart.getAttribute("data-last-close");
  await expect.poll(() => chart.getAttribute("data-last-close"), { timeout: 10_000 }).not.toBe(first);

  await page.keyboard.press("?");
  const help = page.getByRole("dialog", { name: "Keyboard shortcuts" });
  await expect(help).toContainText("1h candles");
  await page.keyboard.press("Escape");
  await expect(help).toHaveCount(0);

  await page.keyboard.press("2");
  await expect(chart).toHaveAttribute("data-timeframe", "5m");
  await expect(chart).toHaveAttribute("data-loading", "false");
  expect(Number(await chart.getAttribute("data-candles"))).toBeGreaterThan(0);
  const close = await chart.getAttribute("data-last-close");
  await expect.poll(() => chart.getAttribute("data-last-close"), { timeout: 10_000 }).not.toBe(close);
});
