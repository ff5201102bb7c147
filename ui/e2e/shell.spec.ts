import { expect, test, type Page } from "@playwright/test";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { BROKER, signInSeedUser } from "./fixtures";
import { hostDoubleInitScript, openedUrls } from "./hostDouble";

// The application shell in Chromium: navigation, theme, toasts, the off-canvas sidebar and the
// community link, against the built UI.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
const { version } = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "package.json"), "utf8")) as {
  version: string;
};

async function token(page: Page, name: string): Promise<string> {
  return page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim().toUpperCase(), name);
}

async function theme(page: Page): Promise<string | null> {
  return page.evaluate(() => document.documentElement.getAttribute("data-theme"));
}

function sidebar(page: Page) {
  return page.getByRole("navigation", { name: "Main navigation" });
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
  await signInSeedUser(page);
});

test("switches screens from the sidebar", async ({ page }) => {
  await page.goto("/");
  await expect(sidebar(page)).toBeVisible();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Dashboard");

  for (const label of ["Charts", "Signals", "Reviews", "Support", "Account", "Dashboard"]) {
    await sidebar(page).getByRole("button", { name: label, exact: true }).click();
    await expect(page.getByRole("heading", { level: 1 })).toHaveText(label);
    await expect(sidebar(page).getByRole("button", { name: label, exact: true })).toHaveAttribute("aria-current", "page");
  }
  await sidebar(page).getByRole("button", { name: "Positions", exact: true }).click();
  await expect(page.locator("main.content")).toHaveAttribute("data-screen", "trade");
});

test("toggles the theme, keeps it across a reload and paints it before the app mounts", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  await page.goto("/");
  await expect(sidebar(page)).toBeVisible();
  expect(await theme(page)).toBe("dark");
  expect(await token(page, "--bg")).toBe("#0B0E13");
  await page.screenshot({ path: join(OUTPUT, "shell-dark.png") });

  await page.getByRole("button", { name: "Toggle theme" }).click();
  expect(await theme(page)).toBe("light");
  expect(await token(page, "--bg")).toBe("#F4F6FA");
  expect(await token(page, "--amber")).toBe("#C77E00");
  expect(await page.evaluate(() => localStorage.getItem("varnel_theme"))).toBe("light");
  await page.screenshot({ path: join(OUTPUT, "shell-light.png") });

  // The inline start-up script applies the theme before the module script runs.
  await page.route("**/assets/index-*.js", (route) => route.abort());
  await page.reload();
  expect(await theme(page)).toBe("light");
  await page.unroute("**/assets/index-*.js");
  await page.reload();
  await expect(sidebar(page)).toBeVisible();
  expect(await theme(page)).toBe("light");

  await page.getByRole("button", { name: "Toggle theme" }).click();
  expect(await theme(page)).toBe("dark");
});

test("shows a toast for a copied version and lets it expire", async ({ page, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.goto("/");
  await sidebar(page)
    .getByRole("button", { name: `v${version}` })
    .click();
  const toast = page.locator(".toast");
  await expect(toast).toHaveCount(1);
  await expect(toast).toHaveText(`Copied "Varnel v${version}" to the clipboard`);
  await expect(toast).toHaveClass(/toast-good/);
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(`Varnel v${version}`);
  // Measure where the toast rests, not where its entrance animation happens to be.
  await toast.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
  const box = await toast.boundingBox();
  const viewport = page.viewportSize();
  expect(box && viewport && Math.round(viewport.width - (box.x + box.width))).toBe(20);
  expect(box && viewport && Math.round(viewport.height - (box.y + box.height))).toBe(20);
  // Toasts vanish 4.2 s after they appear.
  await expect(toast).toHaveCount(0, { timeout: 8_000 });
});

test("opens the community channel through the host", async ({ page }) => {
  await page.goto("/");
  await sidebar(page).getByRole("button", { name: "Join Telegram" }).click();
  await expect.poll(() => openedUrls(page)).toEqual([{ command: "open_external_url", url: "https://t.me/varnel_community" }]);
});

test("below 680 px the sidebar is an off-canvas panel behind the menu button", async ({ page }) => {
  await page.setViewportSize({ width: 600, height: 800 });
  await page.goto("/");
  const menu = page.getByRole("button", { name: "Menu", exact: true });
  await expect(menu).toBeVisible();
  await expect(sidebar(page)).not.toBeInViewport();
  expect(await page.evaluate(() => getComputedStyle(document.querySelector(".content") as Element).paddingLeft)).toBe("14px");

  await menu.click();
  await expect(sidebar(page)).toBeInViewport();
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, "shell-narrow.png") });
  await sidebar(page).getByRole("button", { name: "Support", exact: true }).click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Support");
  await expect(sidebar(page)).not.toBeInViewport();

  await page.setViewportSize({ width: 1280, height: 800 });
  await expect(menu).toBeHidden();
  await expect(sidebar(page)).toBeInViewport();
});

test.describe("with the system language de-DE", () => {
  test.use({ locale: "de-DE" });

  // The seed user's simulator accounts, set to amounts that need grouping and put back afterwards.
  const ACCOUNTS = { CR100001: 1234.5, VRTC200001: 12345.67 };
  let saved: Record<string, number> = {};

  async function setBalance(page: Page, loginid: string, balance: number): Promise<void> {
    const res = await page.request.post(`${BROKER}/control/accounts/${loginid}`, { data: { balance } });
    expect(res.ok(), `set balance of ${loginid}`).toBe(true);
  }

  test.beforeEach(async ({ page }) => {
    const state = (await (await page.request.get(`${BROKER}/control/state`)).json()) as {
      accounts: { loginid: string; balance: number }[];
    };
    saved = Object.fromEntries(state.accounts.filter((a) => a.loginid in ACCOUNTS).map((a) => [a.loginid, a.balance]));
    for (const [loginid, balance] of Object.entries(ACCOUNTS)) await setBalance(page, loginid, balance);
  });

  test.afterEach(async ({ page }) => {
    for (const [loginid, balance] of Object.entries(saved)) await setBalance(page, loginid, balance);
  });

  test("shows balances and the price in the application's own number format", async ({ page }) => {
    await page.goto("/");
    expect(await page.evaluate(() => new Intl.NumberFormat().format(1234.5))).toBe("1.234,5");
    const topBar = page.locator(".topbar");
    await expect(topBar.getByRole("button", { name: /^Real/ })).toHaveText("Real · $1,234.50");
    await expect(topBar.getByRole("button", { name: /^Demo/ })).toHaveText("Demo · $12,345.67");

    await sidebar(page).getByRole("button", { name: "Trade", exact: true }).click();
    // Boom 500 trades above 1,000: grouped digits, a decimal point, two or three decimals.
    await expect(page.getByTestId("preview-price")).toHaveText(/^[1-9]\d{0,2}(,\d{3})+\.\d{2,3}$/);
  });
});

test("checkboxes follow the theme", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  await page.goto("/");
  await expect(sidebar(page)).toBeVisible();
  // Signed out, the sign-in screen shows the "remember" checkbox.
  await page.evaluate(() => localStorage.removeItem("varnel_jwt"));
  await page.reload();
  const remember = page.getByRole("checkbox", { name: "Remember my email on this device" });
  await expect(remember).toBeVisible();

  // Read once the colour transitions have run their course.
  const style = () =>
    remember.evaluate(async (el) => {
      await Promise.all(el.getAnimations().map((a) => a.finished));
      const s = getComputedStyle(el);
      return {
        appearance: s.appearance,
        background: s.backgroundColor,
        border: s.borderTopColor,
        outline: s.outlineStyle,
        opacity: s.opacity,
      };
    });
  // The colour a token resolves to, in the same notation the computed style uses.
  const tokenColour = (name: string) =>
    page.evaluate((n) => {
      const probe = document.createElement("div");
      probe.style.color = `var(${n})`;
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    }, name);

  for (const name of ["dark", "light"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), name);
    await remember.focus();
    if (await remember.isChecked()) await page.keyboard.press("Space");
    await expect(remember).not.toBeChecked();
    const empty = await style();
    await page.locator(".auth-check").screenshot({ path: join(OUTPUT, `checkbox-${name}-empty.png`) });
    expect(empty.appearance).toBe("none");
    expect(empty.background).toBe(await tokenColour("--raised"));
    expect(empty.border).toBe(await tokenColour("--muted"));

    // Ticked from the keyboard: focus ring in the accent colour, box filled with it.
    await page.keyboard.press("Space");
    await expect(remember).toBeChecked();
    const ticked = await style();
    expect(ticked.background).toBe(await tokenColour("--amber"));
    expect(ticked.border).toBe(await tokenColour("--amber"));
    expect(ticked.outline).toBe("solid");
    await page.locator(".auth-check").screenshot({ path: join(OUTPUT, `checkbox-${name}.png`) });
    await page.screenshot({ path: join(OUTPUT, `sign-in-${name}.png`) });

    await remember.evaluate((el) => ((el as HTMLInputElement).disabled = true));
    expect(Number((await style()).opacity)).toBeLessThan(1);
    await remember.evaluate((el) => ((el as HTMLInputElement).disabled = false));
  }
});
