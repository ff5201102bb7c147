import { expect, test, type Page } from "@playwright/test";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { BROKER, apiAcceptTerms, apiLogin, placeDemoBatchOfFive, signInSeedUser, storeSignInBeforeLoad } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The positions screen in Chromium against the real Varnel server and broker simulator: a batch
// placed on the trade screen shows up under Positions with its account figures, one trade and then
// all are closed from there, and the period's deals are exported to CSV from the history; on the
// broker's virtual account and on the simulated market.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");

function sidebarButton(page: Page, name: string) {
  // "Positions" carries a live-session dot in its name while trades are open.
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: new RegExp(`^${name}`) });
}

/** Places a batch of 5 buys on Boom 500 from the trade screen, on the account of the "Demo" pill. */
async function placeBatch(page: Page): Promise<void> {
  await page.goto("/");
  await sidebarButton(page, "Trade").click();
  await placeDemoBatchOfFive(page);
}

async function setTheme(page: Page, wanted: "light" | "dark"): Promise<void> {
  const current = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  if (current !== wanted) await page.getByRole("button", { name: "Toggle theme" }).click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", wanted);
}

/** Opens Positions, closes one trade and then the rest, and exports today's deals. */
async function closeAndExport(page: Page, tag: string): Promise<void> {
  await sidebarButton(page, "Positions").click();
  const screen = page.getByRole("region", { name: "Positions" });
  const rows = screen.getByTestId("position-row");
  await expect(rows).toHaveCount(5);
  await expect(screen.getByTestId("figure-margin")).toContainText("Margin");
  await expect(screen.getByTestId("running-band")).toContainText("Positions5");
  // The balance the account reports is already net of the stakes: the equity adds them back once.
  const shown = await page.evaluate(() => {
    const amount = (text: string | null | undefined) => Number((text ?? "").replace(/[^\d.+-]/g, ""));
    const value = (id: string) => amount(document.querySelector(`[data-testid='${id}'] .pos-figure-value`)?.textContent);
    const pill = [...document.querySelectorAll(".topbar button")].find((b) => b.getAttribute("aria-pressed") === "true");
    return {
      equity: value("figure-balance"),
      margin: value("figure-margin"),
      running: amount(document.querySelector(".pos-band-value")?.textContent),
      balance: amount(pill?.textContent?.split("·")[1]),
    };
  });
  expect(Math.abs(shown.equity - (shown.balance + shown.margin + shown.running))).toBeLessThan(0.015);

  mkdirSync(OUTPUT, { recursive: true });
  await setTheme(page, "dark");
  await page.screenshot({ path: join(OUTPUT, `positions-dark${tag}.png`) });
  await setTheme(page, "light");
  await page.screenshot({ path: join(OUTPUT, `positions-light${tag}.png`) });

  await rows.first().click();
  await screen.getByRole("button", { name: "Close Trade" }).click();
  await expect(rows).toHaveCount(4);

  await screen.getByRole("button", { name: "Positions menu" }).click();
  await screen.getByRole("menuitem", { name: "Close all positions" }).click();
  await expect(screen.getByText("No open positions")).toBeVisible();
  await expect(screen.getByTestId("figure-margin")).toHaveCount(0);

  // Five closed trades are ten deals once the history holds them all.
  await screen.getByRole("tablist", { name: "Positions and history" }).getByRole("tab", { name: "History" }).click();
  await screen.getByRole("button", { name: "Today" }).click();
  await screen.getByRole("tablist", { name: "History lists" }).getByRole("tab", { name: "Deals" }).click();
  await expect(screen.getByTestId("history-row")).toHaveCount(10, { timeout: 15_000 });
  await expect(screen.getByTestId("equity-chart")).toHaveAttribute("data-points", "6");
  await expect(screen.getByTestId("equity-card")).toContainText("Trades5");

  // In a plain browser (no host) the export is the browser's download; the desktop tests cover the
  // host's save dialog.
  await page.evaluate(() => Reflect.deleteProperty(window, "__VARNEL_HOST__"));
  const download = page.waitForEvent("download");
  await screen.getByRole("button", { name: "Export CSV" }).click();
  const file = await download;
  expect(file.suggestedFilename()).toMatch(/^varnel-deals-today-\d{4}-\d{2}-\d{2}\.csv$/);
  const text = readFileSync(await file.path(), "utf8").replace(/^\uFEFF/, "");
  const lines = text.split("\r\n");
  expect(lines[0]).toBe("Time (UTC),Contract,Market,Side,Direction,Stake,Price,Profit,Currency");
  expect(lines.slice(1, -1)).toHaveLength(10);
  for (const line of lines.slice(1, -1)) {
    expect(line).toMatch(
      /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z,[^,]+,Boom 500,(buy|sell),(in|out),\d+\.\d{2},[\d.]*,(-?\d+\.\d{2})?,USD$/,
    );
  }
  expect(lines.slice(1, -1).filter((l) => l.includes(",out,"))).toHaveLength(5);
  await expect(screen.getByRole("status")).toContainText("Exported 10 rows");
  // The batch is one session of 5 trades in the period's sessions.
  await screen.getByRole("tablist", { name: "History lists" }).getByRole("tab", { name: "Positions" }).click();
  await expect(screen.getByTestId("history-row").filter({ hasText: "5 trades" }).first()).toBeVisible({ timeout: 15_000 });
  await page.screenshot({ path: join(OUTPUT, `positions-history-light${tag}.png`), fullPage: true });
  await setTheme(page, "dark");
  await page.screenshot({ path: join(OUTPUT, `positions-history-dark${tag}.png`), fullPage: true });
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("on the broker's virtual account: closes one position, then all, and exports the deals", async ({ page }) => {
  await signInSeedUser(page);
  await placeBatch(page);
  await closeAndExport(page, "");
  // The broker holds nothing open for the account afterwards.
  await expect
    .poll(async () => {
      const state = (await (await page.request.get(`${BROKER}/control/state`)).json()) as {
        accounts: { loginid: string; demo: boolean; user: string; open_contracts: number }[];
      };
      return state.accounts.filter((a) => a.demo && a.user === "alice").map((a) => a.open_contracts);
    })
    .toEqual([0]);
});

test("on the simulated market: closes one position, then all, and exports the deals", async ({ page }) => {
  const session = await apiLogin(page.request, "demo@varnel.local", "demo-pass-1");
  await apiAcceptTerms(page.request, session.token);
  await storeSignInBeforeLoad(page, session);
  await placeBatch(page);
  await expect(page.getByTestId("trade-account")).toHaveAttribute("data-kind", "simulated");
  await closeAndExport(page, "-simulated");
});
