import { expect, test, type Locator, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { COMMUNITY_PROMPT_KEY, placeDemoBatchOfFive, signInSeedUser } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The dashboard in Chromium against the real Varnel server and broker simulator: the community
// invitation on the first start, the widgets, and today's figures after a session placed from the
// favourite-market card's shortcut and closed on the trade screen.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");

function sidebarButton(page: Page, name: string): Locator {
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });
}

interface StoredSession {
  symbol: string;
  trades: number;
  result: number;
}

async function storedSessions(page: Page): Promise<StoredSession[]> {
  return page.evaluate(() => JSON.parse(localStorage.getItem("varnel_sessions") ?? "[]") as StoredSession[]);
}

/** The day's P/L as the dashboard writes it, for the small amounts of one batch. */
function dayPl(amount: number): string {
  const cents = Math.round(amount * 100);
  return `${cents >= 0 ? "+" : "-"}$${(Math.abs(cents) / 100).toFixed(2)}`;
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("shows today's figures after a session, in both themes", async ({ page }) => {
  await signInSeedUser(page, { communityPrompt: true });
  await page.goto("/");

  // First start: the invitation opens over the dashboard, and can be turned down for good.
  const prompt = page.getByRole("dialog", { name: "Join Varnel on Telegram" });
  await expect(prompt).toBeVisible();
  await prompt.getByRole("button", { name: "Don't show this again" }).click();
  await expect(prompt).toHaveCount(0);
  expect(await page.evaluate((key) => localStorage.getItem(key), COMMUNITY_PROMPT_KEY)).toBe("never");

  const market = page.getByRole("region", { name: "Favourite market" });
  await expect(page.getByTestId("favorite-price")).not.toHaveText("—");
  await expect(page.getByTestId("favorite-change")).toHaveText(/^[+-]\d+\.\d\d \([+-]\d+\.\d\d%\)$/);
  await expect(page.getByTestId("stat-active")).toHaveText(/^\d[\d,]*$/);
  await expect(page.getByTestId("stat-total")).toHaveText(/^\d[\d,]*$/);
  await expect(page.getByText("Tutorial video coming soon")).toBeVisible();
  await expect(page.getByTestId("metric-sessions")).toHaveText("0");
  await expect(page.getByTestId("metric-pl")).toHaveText("+$0.00");
  await expect(page.getByRole("table", { name: "Recent sessions" })).toContainText("No sessions yet");

  // The shortcut opens the trade screen on the favourite market.
  const label = (await market.getByRole("heading").textContent()) ?? "";
  await market.getByRole("button", { name: "Trade this market" }).click();
  await expect(page.getByRole("tab", { name: label, exact: true })).toHaveAttribute("aria-selected", "true");
  await placeDemoBatchOfFive(page);
  await page.getByTestId("trade-list").getByRole("button", { name: "Close all" }).click();
  await expect.poll(() => storedSessions(page), { timeout: 15_000 }).toHaveLength(1);
  const [session] = await storedSessions(page);

  await sidebarButton(page, "Dashboard").click();
  await expect(page.getByTestId("metric-sessions")).toHaveText("1");
  const pl = page.getByTestId("metric-pl");
  await expect(pl).toHaveText(dayPl(session?.result ?? NaN));
  await expect(pl).toHaveClass(/\b(good|bad)\b/);
  await expect(pl).toHaveClass(session !== undefined && Math.round(session.result * 100) >= 0 ? /\bgood\b/ : /\bbad\b/);
  const rows = page.getByRole("table", { name: "Recent sessions" }).locator("tbody tr");
  await expect(rows).toHaveCount(1);
  await expect(rows.first().getByRole("cell")).toHaveText([/^\d\d:\d\d$/, label, "5", /^-?\$\d+\.\d\d$/]);
  await expect(page.getByTestId("metric-balance")).toHaveText(/^\$[\d,]+\.\d\d$/);
  await expect(page.getByTestId("metric-balance")).not.toHaveText("$0.00");

  // The whole screen without the trade toasts over the table.
  await expect(page.locator(".toast")).toHaveCount(0, { timeout: 15_000 });
  await page.setViewportSize({ width: 1280, height: 1100 });
  mkdirSync(OUTPUT, { recursive: true });
  const toggle = page.getByRole("button", { name: "Toggle theme" });
  const theme = () => page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  for (const wanted of (await theme()) === "dark" ? ["dark", "light"] : ["light", "dark"]) {
    if ((await theme()) !== wanted) await toggle.click();
    await expect(page.locator("html")).toHaveAttribute("data-theme", wanted);
    await page.screenshot({ path: join(OUTPUT, `dashboard-${wanted}.png`), animations: "disabled" });
  }
});
