import { expect, test, type Page } from "@playwright/test";
import { consolePage, openConsole } from "./console";
import { signInSeedUser } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The built page's Content-Security-Policy in Chromium: the policy is in force, and walking through
// the sign-in screen, every screen of the application (with a live broker session) and every page
// of the operator console, nothing the UI does is refused by it.

declare global {
  interface Window {
    __cspRefused?: string[];
  }
}

/** Records every refusal of the policy from the page's first script on. */
async function recordRefusals(page: Page): Promise<void> {
  await page.addInitScript(() => {
    window.__cspRefused = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.__cspRefused?.push(`${event.effectiveDirective} ${event.blockedURI} (${event.sourceFile}:${event.lineNumber})`);
    });
  });
}

async function refused(page: Page): Promise<string[]> {
  return page.evaluate(() => window.__cspRefused ?? []);
}

async function policy(page: Page): Promise<string | null> {
  return page.evaluate(
    () => document.head.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content") ?? null,
  );
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
  await recordRefusals(page);
});

test("the sign-in screen loads under the policy, and an inline script of a stranger's is refused", async ({ page }) => {
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "Sign in to Varnel" })).toBeVisible();
  expect(await policy(page)).toContain("script-src 'self'");
  expect(await refused(page)).toEqual([]);

  // What an injected page element would try: it is refused and reported.
  await page.evaluate(() => {
    const stranger = document.createElement("script");
    stranger.textContent = "window.__strangerRan = true;";
    document.body.appendChild(stranger);
  });
  await expect.poll(() => refused(page)).toContainEqual(expect.stringMatching(/^script-src-elem inline/));
  expect(await page.evaluate(() => (window as unknown as { __strangerRan?: boolean }).__strangerRan)).toBeUndefined();
});

test("every screen of the application works under the policy", async ({ page }) => {
  await signInSeedUser(page);
  await page.goto("/");
  const sidebar = page.getByRole("navigation", { name: "Main navigation" });
  await expect(sidebar).toBeVisible();
  for (const label of ["Trade", "Positions", "Charts", "Signals", "Reviews", "Support", "Account", "Bots", "Dashboard"]) {
    await sidebar.getByRole("button", { name: label, exact: true }).click();
    await expect(sidebar.getByRole("button", { name: label, exact: true })).toHaveAttribute("aria-current", "page");
  }
  // The broker's prices arrive over the socket the policy lets through.
  await sidebar.getByRole("button", { name: "Trade", exact: true }).click();
  await expect(page.getByTestId("preview-price")).not.toHaveText("—");
  expect(await refused(page)).toEqual([]);
});

test("every page of the operator console works under the policy", async ({ page }) => {
  await openConsole(page);
  for (const label of [
    "Users",
    "Bots",
    "Analytics",
    "Broadcasts",
    "Reviews",
    "Deriv connections",
    "Simulated accounts",
    "Settings",
    "Overview",
  ])
    await consolePage(page, label);
  expect(await refused(page)).toEqual([]);
});
