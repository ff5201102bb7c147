import { expect, test, type Locator, type Page } from "@playwright/test";
import { apiAcceptTerms, apiLogin, signInSeedUser, storeSignInBeforeLoad } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The trade screen in Chromium against the real Varnel server and broker simulator: a batch on the
// virtual account placed, drawn on the chart, closed and journalled; on the real account the
// real-money confirmation stands between the button and the broker.

function sidebarButton(page: Page, name: string): Locator {
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });
}

/** Opens the trade screen on the account whose balance pill starts with `pill` ("Real" or "Demo"). */
async function openTradeScreen(page: Page, pill: "Real" | "Demo"): Promise<Locator> {
  await page.goto("/");
  await sidebarButton(page, "Trade").click();
  await page
    .locator(".topbar")
    .getByRole("button", { name: new RegExp(`^${pill}`) })
    .click();
  await expect(page.locator(".topbar").getByRole("button", { name: new RegExp(`^${pill}`) })).toHaveAttribute(
    "aria-pressed",
    "true",
  );
  const card = page.getByTestId("place-trades");
  await expect(card).toBeVisible();
  await expect(page.getByTestId("preview-price")).not.toHaveText("—");
  // Choosing a lot size fills in the suggested session target and loss limit.
  await card.getByRole("button", { name: "0.25", exact: true }).click();
  await card.getByRole("button", { name: "0.10", exact: true }).click();
  await expect(card.getByLabel("Stop when loss reaches ($)")).not.toHaveValue("");
  return card;
}

async function storedSessions(page: Page): Promise<Record<string, unknown>[]> {
  return page.evaluate(() => JSON.parse(localStorage.getItem("varnel_sessions") ?? "[]") as Record<string, unknown>[]);
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

async function signInDemoRoleUser(page: Page): Promise<void> {
  const session = await apiLogin(page.request, "demo@varnel.local", "demo-pass-1");
  await apiAcceptTerms(page.request, session.token);
  await storeSignInBeforeLoad(page, session);
}

test("places a batch on the virtual account, draws its levels, closes it and journals it", async ({ page }) => {
  await signInSeedUser(page);
  const card = await openTradeScreen(page, "Demo");
  await expect(page.getByTestId("trade-account")).toHaveAttribute("data-kind", "virtual");
  await expect(page.getByTestId("trade-account")).toContainText("Demo");

  await card.getByRole("button", { name: "Buy ×5" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);

  const list = page.getByTestId("trade-list");
  await expect(list.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
  // The batch opened at one entry price (or a few): each is drawn once, as is each stop loss.
  const chart = page.getByTestId("trading-chart");
  await expect(chart).toHaveAttribute("data-levels", /lvl-Entry:/);
  await expect(chart).toHaveAttribute("data-levels", /lvl-Stop Loss:/);
  await expect(page.getByRole("tab", { name: /Active/ })).toHaveText(/Boom 500/);
  await expect(page.getByTestId("session-progress")).toBeVisible();

  await list.getByRole("button", { name: "Close all" }).click();
  await expect(chart).not.toHaveAttribute("data-levels", /lvl-/);
  await expect.poll(() => storedSessions(page), { timeout: 15_000 }).toHaveLength(1);
  const [session] = await storedSessions(page);
  expect(session).toMatchObject({ trades: 5, symbol: "Boom 500" });
  // The finished session leaves the list a few seconds later.
  await expect(list).toHaveCount(0, { timeout: 10_000 });
});

test("asks before placing with real money, and Cancel places nothing", async ({ page }) => {
  await signInSeedUser(page);
  const card = await openTradeScreen(page, "Real");
  const account = page.getByTestId("trade-account");
  await expect(account).toHaveAttribute("data-kind", "real");
  await expect(account).toContainText("REAL");

  await card.getByRole("button", { name: "Sell ×5" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm real-money trade" });
  await expect(dialog).toBeVisible();
  await expect(dialog).toContainText(/^Confirm real-money tradePlacing 5 Sell trades on Boom 500 risking \$/);
  // It names what is placed: the account masked, the lots, and each trade's stake and stop loss.
  await expect(dialog.getByRole("term")).toHaveText([
    "Market",
    "Account",
    "Lots per trade",
    "Stake × multiplier",
    "Take profit each",
    "Stop loss each",
    "Session target",
    "Session loss limit",
  ]);
  await expect(dialog.getByRole("definition")).toHaveText([
    "Boom 500",
    "REAL CR10*****01",
    "0.10",
    /^\$\d+\.\d\d × \d+$/,
    "None",
    /^\$\d+\.\d\d$/,
    /^\+\$\d+\.\d\d$/,
    /^-\$\d+\.\d\d$/,
  ]);
  await expect(dialog).not.toContainText("+$0.00");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toHaveCount(0);

  await expect(page.getByTestId("trade-list")).toHaveCount(0);
  await expect(card.getByRole("button", { name: "Sell ×5" })).toBeEnabled();
  expect(await page.evaluate(() => localStorage.getItem("varnel_active_sessions"))).toBeNull();
});

test("a demo-role user trades on the simulated market, and the session is journalled as simulated", async ({ page }) => {
  await signInDemoRoleUser(page);
  const card = await openTradeScreen(page, "Demo");
  const account = page.getByTestId("trade-account");
  await expect(account).toHaveAttribute("data-kind", "simulated");
  await expect(account).toContainText("Simulated");

  await card.getByRole("button", { name: "Buy ×5" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  const list = page.getByTestId("trade-list");
  await expect(list.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
  // Simulated trades carry no stop loss: only the entry is drawn.
  const chart = page.getByTestId("trading-chart");
  await expect(chart).toHaveAttribute("data-levels", /^(lvl-Entry:\S+ ?)+$/);

  await list.getByRole("button", { name: "Close all" }).click();
  await expect.poll(() => storedSessions(page), { timeout: 15_000 }).toHaveLength(1);
  expect((await storedSessions(page))[0]).toMatchObject({ trades: 5, symbol: "Boom 500", simulated: true });

  // On the real broker account's wallet the trades are still simulated, and the hint says so as the badge does.
  await page.locator(".topbar").getByRole("button", { name: /^Real/ }).click();
  await expect(account).toHaveAttribute("data-kind", "simulated");
  await expect(card.getByText(/^All trades on a symbol close automatically/)).toHaveText(
    /You are on a simulated account — no money at Deriv is used\.$/,
  );
  await expect(page.getByText(/real money/)).toHaveCount(0);
});
