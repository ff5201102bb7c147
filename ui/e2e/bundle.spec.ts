import { expect, test, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { signInSeedUser } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// How the built page loads: what it shows before its script runs, and a screen whose code cannot
// be fetched.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
const ENTRY = "**/assets/index-*.js";

async function pageBackground(page: Page): Promise<string> {
  return page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
}

test("shows the brand on the theme's background before any script runs", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  await page.route(ENTRY, (route) => route.abort());
  await page.goto("/");
  const splash = page.getByRole("status", { name: "Loading Varnel" });
  await expect(splash).toBeVisible();
  await expect(splash).toHaveText("Varnel");
  expect(await pageBackground(page)).toBe("rgb(11, 14, 19)");
  await page.screenshot({ path: join(OUTPUT, "page-splash-dark.png") });

  await page.evaluate(() => localStorage.setItem("varnel_theme", "light"));
  await page.reload();
  await expect(splash).toBeVisible();
  expect(await pageBackground(page)).toBe("rgb(244, 246, 250)");
  await page.screenshot({ path: join(OUTPUT, "page-splash-light.png") });

  // With its script the page replaces the splash with the first screen.
  await page.unroute(ENTRY);
  await page.evaluate(() => localStorage.removeItem("varnel_theme"));
  await page.reload();
  await expect(page.getByRole("heading", { name: "Sign in to Varnel" })).toBeVisible();
  await expect(splash).toHaveCount(0);
});

test("a screen whose code cannot be fetched offers a retry that loads it", async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
  await signInSeedUser(page);
  const chunk = "**/assets/ChartPage-*.js";
  await page.route(chunk, (route) => route.abort());
  await page.goto("/");
  const nav = page.getByRole("navigation", { name: "Main navigation" });
  await nav.getByRole("button", { name: "Charts", exact: true }).click();
  const failed = page.getByRole("alert").filter({ hasText: "This part of Varnel could not be loaded." });
  await expect(failed).toBeVisible();
  // The rest of the application carries on.
  await expect(nav).toBeVisible();

  await page.unroute(chunk);
  await failed.getByRole("button", { name: "Retry" }).click();
  await expect(page.getByTestId("analysis-chart")).toBeVisible();
  await expect(failed).toHaveCount(0);
});
