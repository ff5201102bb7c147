import { expect, test, type Page } from "@playwright/test";
import {
  BROKER,
  SERVER,
  apiAcceptTerms,
  apiLogin,
  apiRegister,
  brokerTokenSet,
  connectBrokerSession,
  SEED_USER,
  signInSeedUser,
  storeSignInBeforeLoad,
  uniqueEmail,
  type Session,
} from "./fixtures";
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

/** Starts the login in the card and returns the broker's authorisation address it opened. */
async function startLogin(page: Page): Promise<URL> {
  await page.getByRole("button", { name: "Login with Deriv" }).click();
  await expect(page.getByText("Waiting for Deriv sign-in…")).toBeVisible();
  return new URL((await openedUrls(page)).at(-1)?.url ?? "");
}

/** The address the broker redirects to once the user decides on its page. */
async function brokerAnswer(page: Page, authUrl: URL, decision: "approve" | "deny" = "approve", login = "alice"): Promise<URL> {
  const form = { ...Object.fromEntries(authUrl.searchParams), login, decision };
  const answer = await page.request.post(`${BROKER}/oauth2/auth/approve`, { form });
  expect(answer.ok()).toBe(true);
  return new URL(((await answer.json()) as { redirect_to: string }).redirect_to);
}

/** Signs the page in as a Varnel user of its own, with the terms accepted. */
async function signInAs(page: Page, session: Session): Promise<void> {
  await apiAcceptTerms(page.request, session.token);
  await storeSignInBeforeLoad(page, session);
}

/** Keeps every toast text the page shows from now on, however briefly. */
async function recordToasts(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __toastsSeen: string[] }).__toastsSeen = seen;
    new MutationObserver(() => {
      for (const t of document.querySelectorAll(".toast-msg"))
        if (!seen.includes(t.textContent ?? "")) seen.push(t.textContent ?? "");
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { __toastsSeen: string[] }).__toastsSeen);
}

/** The accounts of the simulator's open sockets. */
async function accountSockets(page: Page): Promise<string[]> {
  const state = (await (await page.request.get(`${BROKER}/control/state`)).json()) as { sockets: { loginid?: string }[] };
  return state.sockets.map((s) => s.loginid ?? "");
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
  await Promise.all([
    browser.waitForURL(/\/deriv-callback\?/, { waitUntil: "commit" }),
    browser.getByRole("button", { name: "Approve" }).click(),
  ]);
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

test("a login whose account socket cannot be had says so in the card and can be tried again", async ({ page }) => {
  const session = await signInSeedUser(page, { broker: false });
  await page.goto("/");
  const authUrl = await startLogin(page);
  const redirected = await brokerAnswer(page, authUrl);

  await control(page, "rest-fail", { status: 500, count: 1, path: "/trading/v1/options/accounts/CR100001/otp" });
  await page.getByRole("button", { name: /Having trouble\? Connect manually/ }).click();
  await page.getByLabel("Redirected URL").fill(redirected.toString());
  await page.getByRole("button", { name: "Complete sign in" }).click();

  const card = page.locator(".broker-login");
  await expect(card.getByRole("alert")).toHaveText("Simulated failure (500).");
  await expect(page.getByRole("navigation", { name: "Main navigation" })).toHaveCount(0);
  await expect(page.getByText("Waiting for Deriv sign-in…")).toHaveCount(0);

  // Ready to try again: this time through the deep link, which succeeds.
  const again = await brokerAnswer(page, await startLogin(page));
  await emitDeepLink(page, `varnel://deriv-callback${again.search}`);
  await expectBothPills(page);
  await expect(page.getByText(`Signed in as ${session.user.name}`)).toBeVisible();
});

test("a deep-link login refused after the token exchange shows a toast and leaves the card ready", async ({ page }) => {
  await signInSeedUser(page, { broker: false });
  await page.goto("/");
  const redirected = await brokerAnswer(page, await startLogin(page));
  await control(page, "rest-fail", { status: 500, count: 1, path: "/trading/v1/options/accounts/CR100001/otp" });
  await emitDeepLink(page, `varnel://deriv-callback${redirected.search}`);

  await expect(page.locator(".toast-bad")).toHaveText("Simulated failure (500).");
  await expect(page.locator(".broker-login").getByRole("alert")).toHaveText("Simulated failure (500).");
  await expect(page.getByRole("button", { name: "Login with Deriv" })).toBeEnabled();
});

test("a denied access ends the waiting in plain words, and a foreign link says nothing", async ({ page }) => {
  await signInSeedUser(page, { broker: false });
  await page.goto("/");
  const authUrl = await startLogin(page);

  await emitDeepLink(page, "varnel://deriv-callback?error=access_denied&error_description=Call+0800+now+to+unlock&state=forged");
  await emitDeepLink(page, "varnel://deriv-callback?error=access_denied&error_description=Call+0800+now+to+unlock");
  await expect(page.getByText("Waiting for Deriv sign-in…")).toBeVisible();

  const denied = await brokerAnswer(page, authUrl, "deny");
  await emitDeepLink(page, `varnel://deriv-callback${denied.search}`);
  const plain = 'You did not approve access in the browser. Click "Login with Deriv" to try again.';
  await expect(page.locator(".broker-login").getByRole("alert")).toHaveText(plain);
  await expect(page.getByRole("button", { name: "Login with Deriv" })).toBeEnabled();
  await expect(page.getByText(/Call 0800/)).toHaveCount(0);
});

test("linking a Deriv account that belongs to another Varnel user ends the waiting with the reason", async ({ page }) => {
  // The seeded user holds the link to the simulator's "alice" (other tests may have made it already,
  // in which case the server answers as it sees fit; either way the link is the seeded user's).
  const owner = await apiLogin(page.request, SEED_USER.email, SEED_USER.password);
  const tokens = await brokerTokenSet(page.request, "alice");
  const accounts = [
    { loginid: "CR100001", is_virtual: false, currency: "USD" },
    { loginid: "VRTC200001", is_virtual: true, currency: "USD" },
  ];
  await page.request.post(`${SERVER}/api/deriv/bind`, {
    headers: { Authorization: `Bearer ${owner.token}` },
    data: { accounts, access_token: tokens.access_token },
  });

  await signInAs(page, await apiRegister(page.request, uniqueEmail("second-user"), "Second-pass-1"));
  await page.goto("/");
  const redirected = await brokerAnswer(page, await startLogin(page), "approve", "alice");
  await emitDeepLink(page, `varnel://deriv-callback${redirected.search}`);

  const reason = "This Deriv account is already linked to another Varnel account";
  await expect(page.locator(".broker-login").getByRole("alert")).toHaveText(reason);
  await expect(page.locator(".toast-bad")).toHaveText(reason);
  await expect(page.getByText("Waiting for Deriv sign-in…")).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Login with Deriv" })).toBeEnabled();
});

test("switching between the real and the demo account is not a lost connection", async ({ page }) => {
  await signInSeedUser(page);
  await page.goto("/");
  await expect(page.getByText("Deriv connected")).toBeVisible();
  await expectBothPills(page);
  const toastsSeen = await recordToasts(page);

  await pill(page, "Demo").click();
  await expect(pill(page, "Demo")).toHaveAttribute("aria-pressed", "true");
  await expect.poll(() => accountSockets(page)).toEqual(["VRTC200001"]);
  await expect(page.getByText("Deriv connected")).toBeVisible();

  await pill(page, "Real").click();
  await expect(pill(page, "Real")).toHaveAttribute("aria-pressed", "true");
  await expect.poll(() => accountSockets(page)).toEqual(["CR100001"]);
  await expect(page.getByText("Deriv connected")).toBeVisible();
  await expectBothPills(page);
  expect(await toastsSeen()).toEqual([]);
});
