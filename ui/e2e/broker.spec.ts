import { expect, test, type Page } from "@playwright/test";
import { BROKER, connectBrokerSession, signInSeedUser } from "./fixtures";
import { emitDeepLink, hostDoubleInitScript, openedUrls } from "./hostDouble";

// The broker connection in Chromium against the real Varnel server and broker simulator: the
// login through the pasted redirect address, the restore at start, an expired session and the
// notices of a dropped connection.

async function control(page: Page, path: string, body: Record<string, unknown> = {}): Promise<void> {
  const res = await page.request.post(`${BROKER}/control/${path}`, { data: body });
  expect(res.ok(), `control ${path}`).toBe(true);
}

function pill(page: Page, label: "Real" | "Demo") {
  return page.locator(".balance-pill", { hasText: `${label} ·` });
}

async function expectBothPills(page: Page): Promise<void> {
  await expect(pill(page, "Real")).toContainText("$");
  await expect(pill(page, "Demo")).toContainText("$");
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test.afterEach(async ({ page }) => {
  await control(page, "reset");
});

test("connects through the pasted redirect address and restores the session after a reload", async ({ page, context }) => {
  await signInSeedUser(page, { broker: false });
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "Connect your Deriv account" })).toBeVisible();

  await page.getByRole("button", { name: "Login with Deriv" }).click();
  await expect(page.getByText("Waiting for Deriv sign-in…")).toBeVisible();
  const opened = (await openedUrls(page)).filter((o) => o.command === "oauth_open_browser");
  const authUrl = opened.at(-1)?.url ?? "";
  expect(authUrl).toContain("/oauth2/auth?");

  // The user approves in the browser and copies the address it lands on.
  const browser = await context.newPage();
  await browser.goto(authUrl);
  await browser.getByLabel("Test login").selectOption("alice");
  await Promise.all([browser.waitForURL(/\/deriv-callback\?/, { waitUntil: "commit" }), browser.getByRole("button", { name: "Approve" }).click()]);
  const redirected = browser.url();
  await browser.close();

  await page.getByRole("button", { name: /Having trouble\? Connect manually/ }).click();
  await page.getByLabel("Redirected URL").fill(redirected);
  await page.getByRole("button", { name: "Complete sign in" }).click();
  await expect(page.getByRole("navigation", { name: "Main navigation" })).toBeVisible();
  await expectBothPills(page);
  await expect(pill(page, "Real")).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByText("Deriv connected")).toBeVisible();

  await page.reload();
  await expect(page.getByRole("navigation", { name: "Main navigation" })).toBeVisible();
  await expectBothPills(page);
  await expect(page.getByText("Deriv connected")).toBeVisible();
});

test("completes by itself when the relay page hands the callback over as a deep link", async ({ page }) => {
  const session = await signInSeedUser(page, { broker: false });
  await page.goto("/");
  await page.getByRole("button", { name: "Login with Deriv" }).click();
  await expect(page.getByText("Waiting for Deriv sign-in…")).toBeVisible();
  const authUrl = new URL((await openedUrls(page)).at(-1)?.url ?? "");

  const form = { ...Object.fromEntries(authUrl.searchParams), login: "alice", decision: "approve" };
  const answer = await page.request.post(`${BROKER}/oauth2/auth/approve`, { form });
  expect(answer.ok()).toBe(true);
  const redirect = new URL(((await answer.json()) as { redirect_to: string }).redirect_to);
  await emitDeepLink(page, `varnel://deriv-callback${redirect.search}`);

  await expectBothPills(page);
  await expect(page.getByText(`Signed in as ${session.user.name}`)).toBeVisible();
});

test("a session the broker no longer accepts ends in the expired-session veil", async ({ page }) => {
  const session = await signInSeedUser(page, { broker: false });
  await connectBrokerSession(page, session);
  await page.goto("/");
  await expectBothPills(page);

  await control(page, "expire-tokens");
  await control(page, "rest-fail", { status: 400, count: 1, path: "/oauth2/token" });
  await page.reload();
  await expect(page.getByRole("heading", { name: "Reconnect your Deriv account" })).toBeVisible();
  await expect(page.getByText("Your Deriv session expired - sign in again to keep trading.")).toBeVisible();
  await expect(page.getByText("Your Deriv session expired - reconnect your account.")).toBeVisible();
});

test("a dropped connection shows the offline notice, then one restored notice", async ({ page }) => {
  await signInSeedUser(page);
  await page.goto("/");
  await expect(page.getByText("Deriv connected")).toBeVisible();

  // Slow answers keep the reconnect visible long enough to read the notice.
  await control(page, "delay", { ms: 1500 });
  await control(page, "drop");
  await expect(page.getByText(/^Can't reach Deriv's servers\./)).toBeVisible();
  await expect(page.getByText("Reconnecting…")).toBeVisible();
  await control(page, "delay", { ms: 0 });

  const restored = page.getByText("Connection restored - syncing your trades...");
  await expect(restored).toHaveCount(1, { timeout: 20_000 });
  await expect(page.getByText(/^Can't reach Deriv's servers\./)).toHaveCount(0);
  await expect(page.getByText("Deriv connected")).toBeVisible();
  await expect(restored).toHaveCount(1);
});
