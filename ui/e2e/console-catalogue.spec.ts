import { expect, test, type APIRequestContext, type Browser, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { consolePage, newUser, openConsole } from "./console";
import { apiLogin, SERVER, storeSignInBeforeLoad, type Session } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The console's bots, broadcasts and analytics pages in Chromium against the real Varnel server:
// a catalogue parameter typed by the operator is stored as a number and one under its minimum
// never leaves the browser; a broadcast written in the operator's local time reaches a user's
// dashboard inside its window and goes away when switched off; the live figures count who is on.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
// Half an hour off a whole-hour zone, so a window sent in local time instead of UTC would miss.
const OPERATOR_ZONE = "Asia/Kolkata";

test.use({ timezoneId: OPERATOR_ZONE });

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

async function adminGet<T>(request: APIRequestContext, token: string, path: string): Promise<T> {
  const answer = await request.get(`${SERVER}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok(), await answer.text()).toBe(true);
  return (await answer.json()) as T;
}

interface StoredProduct {
  sku: string;
  status: string;
  strategy_type: string | null;
  params: Record<string, unknown> | null;
}

async function storedProduct(request: APIRequestContext, token: string, sku: string): Promise<StoredProduct | undefined> {
  const { products } = await adminGet<{ products: StoredProduct[] }>(request, token, "/api/admin/products");
  return products.find((p) => p.sku === sku);
}

/**
 * A demo-role user's application (no broker needed) in a browser context of its own, signed in and
 * showing the dashboard. Signs in again so that the stored record carries the role given after sign-up.
 */
async function openAsUser(browser: Browser, user: Session & { password: string }): Promise<Page> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(hostDoubleInitScript());
  await storeSignInBeforeLoad(page, await apiLogin(page.request, user.user.email, user.password));
  await page.goto("/");
  await expect(page.getByRole("navigation", { name: "Main navigation" })).toBeVisible();
  return page;
}

/** Local date ("YYYY-MM-DD") and time ("HH:MM") of an instant in a zone. */
function zoned(ms: number, timeZone: string): { date: string; time: string } {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-CA", {
      timeZone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      hourCycle: "h23",
    })
      .formatToParts(new Date(ms))
      .map((p) => [p.type, p.value]),
  );
  return { date: `${parts.year}-${parts.month}-${parts.day}`, time: `${parts.hour}:${parts.minute}` };
}

const utcText = (ms: number) => new Date(ms).toISOString().slice(0, 16).replace("T", " ") + ":00";

test("a bot's parameter typed in the editor is stored as a number; one under its minimum is refused in the browser", async ({
  page,
}) => {
  const operator = await openConsole(page);
  await consolePage(page, "Bots");
  const table = page.getByRole("table", { name: "Bots" });
  await expect(table.getByRole("row", { name: /bot-setup-hunter/ })).toBeVisible();

  const sku = `bot-e2e-${Date.now()}`;
  const name = `Ladder ${Date.now() % 100000}`;
  await page.getByRole("button", { name: "New bot" }).click();
  await page.getByRole("textbox", { name: "Sku", exact: true }).fill(sku);
  await page.getByRole("textbox", { name: "Name", exact: true }).fill(name);
  await page.getByRole("button", { name: "Create bot" }).click();
  await expect(table.getByRole("row", { name: new RegExp(sku) })).toBeVisible();

  await page.getByRole("button", { name: `Edit ${name}` }).click();
  await expect(page.getByRole("textbox", { name: "Sku (immutable)" })).toBeDisabled();
  await page.getByRole("textbox", { name: "multiplier", exact: true }).fill("250");
  await page.getByRole("textbox", { name: "baseStake", exact: true }).fill("2.5");
  await page.getByRole("button", { name: "Save changes" }).click();
  await expect(table).toBeVisible();
  await expect
    .poll(async () => (await storedProduct(page.request, operator.token, sku))?.params)
    .toMatchObject({ multiplier: 250, baseStake: 2.5, maxLevels: 4, direction: "auto" });
  const stored = await storedProduct(page.request, operator.token, sku);
  expect(typeof stored?.params?.multiplier).toBe("number");
  expect(typeof stored?.params?.baseStake).toBe("number");

  // Under the minimum: the editor says which parameter and sends nothing.
  const updates: string[] = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/api/admin/products/update")) updates.push(request.url());
  });
  await page.getByRole("button", { name: `Edit ${name}` }).click();
  await page.getByRole("textbox", { name: "stakeMultiplier", exact: true }).fill("1");
  await page.getByRole("button", { name: "Save changes" }).click();
  await expect(page.getByRole("alert")).toHaveText("stakeMultiplier must be at least 1.01");
  // The error line heads the form; a refusal from the foot of it is brought into view.
  await expect(page.getByRole("alert")).toBeInViewport();
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, "console-bot-editor.png"), fullPage: true, animations: "disabled" });
  expect(updates).toEqual([]);
  expect((await storedProduct(page.request, operator.token, sku))?.params).toMatchObject({ stakeMultiplier: 2.2 });

  // A bot still being built keeps no strategy.
  await page.getByRole("button", { name: "Status" }).click();
  await page.getByRole("option", { name: "Under development" }).click();
  await expect(page.getByText(/No strategy is wired up yet for a bot that is under development/)).toBeVisible();
  await page.getByRole("button", { name: "Save changes" }).click();
  await expect(table.getByRole("row", { name: new RegExp(sku) })).toContainText("Under development");
  expect(await storedProduct(page.request, operator.token, sku)).toMatchObject({
    status: "under_development",
    strategy_type: null,
    params: null,
  });

  // Hidden again, so users' screens (and the other tests) do not list this test's entry.
  await table
    .getByRole("row", { name: new RegExp(sku) })
    .getByRole("button", { name: /Edit/ })
    .click();
  await page.getByRole("button", { name: "Active" }).click();
  await page.getByRole("option", { name: "Hidden from users" }).click();
  await page.getByRole("button", { name: "Save changes" }).click();
  await expect(table.getByRole("row", { name: new RegExp(sku) })).toContainText("inactive");
  expect(await storedProduct(page.request, operator.token, sku)).toMatchObject({ active: false });
});

test("a broadcast written in local time reaches a user's dashboard inside its window and leaves when switched off", async ({
  page,
  browser,
}) => {
  const operator = await openConsole(page);
  const viewer = await newUser(page.request, "viewer", "demo");
  await consolePage(page, "Broadcasts");

  const now = Date.now();
  const start = now - 60 * 60_000;
  const end = now + 2 * 60 * 60_000;
  const title = `Window check ${now}`;
  await page.getByRole("button", { name: "New broadcast" }).click();
  await page.getByRole("button", { name: "Type" }).click();
  await page.getByRole("option", { name: "Alert" }).click();
  await page.getByRole("textbox", { name: "Title" }).fill(title);
  await page.getByRole("textbox", { name: "Body" }).fill("Trading pauses for maintenance tonight.");
  const localStart = zoned(start, OPERATOR_ZONE);
  const localEnd = zoned(end, OPERATOR_ZONE);
  await page.getByLabel("Start date").fill(localStart.date);
  await page.getByLabel("Start time").fill(localStart.time);
  await page.getByLabel("End date").fill(localEnd.date);
  await page.getByLabel("End time").fill(localEnd.time);
  await page.getByRole("button", { name: "Save" }).click();

  // The list shows the window in local time; the server holds it in UTC.
  const row = page.getByRole("table", { name: "Broadcasts" }).getByRole("row", { name: new RegExp(title) });
  await expect(row).toContainText(`${localStart.date} ${localStart.time}:00 → ${localEnd.date} ${localEnd.time}:00`);
  await expect(row).toContainText("active");
  const { broadcasts } = await adminGet<{ broadcasts: { id: number; title: string; starts_at: string; ends_at: string }[] }>(
    page.request,
    operator.token,
    "/api/admin/broadcasts",
  );
  const saved = broadcasts.find((b) => b.title === title);
  expect(saved).toMatchObject({ starts_at: utcText(start - (start % 60_000)), ends_at: utcText(end - (end % 60_000)) });

  // Saving again without touching the times keeps the same instants.
  await row.getByRole("button", { name: `Edit ${title}` }).click();
  await expect(page.getByLabel("Start time")).toHaveValue(localStart.time);
  await page.getByRole("button", { name: "Save" }).click();
  await expect(row).toBeVisible();
  const again = await adminGet<{ broadcasts: { title: string; starts_at: string; ends_at: string }[] }>(
    page.request,
    operator.token,
    "/api/admin/broadcasts",
  );
  expect(again.broadcasts.find((b) => b.title === title)).toMatchObject({ starts_at: saved?.starts_at, ends_at: saved?.ends_at });

  const user = await openAsUser(browser, viewer);
  const card = user.locator(".broadcast-card", { hasText: title });
  await expect(card).toBeVisible();
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, "console-broadcasts.png"), fullPage: true, animations: "disabled" });

  await row.getByRole("button", { name: `Switch off ${title}` }).click();
  await expect(row.getByRole("button", { name: `Switch on ${title}` })).toBeVisible();
  await expect(row).toContainText("inactive");
  await user.reload();
  await expect(user.getByRole("navigation", { name: "Main navigation" })).toBeVisible();
  await expect(user.locator(".broadcast-card", { hasText: title })).toHaveCount(0);
  await user.context().close();
});

test("the analytics page shows who is online now, the daily bars and the country bars", async ({ page, browser }) => {
  const operator = await openConsole(page);
  const visitor = await newUser(page.request, "visitor", "demo");
  const user = await openAsUser(browser, visitor);
  // The visitor's first presence beat has reached the server.
  await expect
    .poll(async () => {
      const live = await adminGet<{ active: { user_id: number }[] }>(page.request, operator.token, "/api/admin/analytics/live");
      return live.active.some((u) => u.user_id === visitor.user.id);
    })
    .toBe(true);

  await consolePage(page, "Analytics");
  const online = page.getByRole("table", { name: "Active users" });
  const visitorRow = online.getByRole("row", { name: /Console Visitor/ });
  await expect(visitorRow).toBeVisible();
  await expect(visitorRow.getByRole("cell").nth(3)).toHaveText(/^\d+m$/);
  await expect(visitorRow.getByRole("cell").nth(4)).toHaveText("active");
  await expect(page.getByTestId("figure-active").locator(".console-figure-value")).toHaveText(/^[1-9]\d*$/);
  await expect(page.getByTestId("figure-idle").locator(".console-figure-value")).toHaveText(/^\d+$/);
  await expect(page.getByTestId("daily-bar")).toHaveCount(30);
  await expect(page.getByTestId("daily-bar").last()).toHaveAttribute("title", /^\d{4}-\d\d-\d\d: [1-9]\d*$/);
  await expect(page.getByRole("group", { name: "Registered" }).getByTestId("country-bar").first()).toBeVisible();
  await expect(page.getByRole("group", { name: "Active right now" }).getByTestId("country-bar").first()).toBeVisible();
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, "console-analytics.png"), fullPage: true, animations: "disabled" });
  await user.context().close();
});
