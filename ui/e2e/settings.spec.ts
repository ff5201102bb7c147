import { expect, test } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { SERVER, signInSeedUser } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The account page in Chromium against the real Varnel server and broker simulator: the identities
// with masked ids, the theme and advanced-mode preferences, and removing the Deriv link through its
// confirmation. The seed user's broker login is the simulator's "alice" (CR100001, VRTC200001).

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("shows masked ids, switches the preferences and disconnects Deriv after confirmation", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  const session = await signInSeedUser(page);
  await page.goto("/");
  await page.getByRole("button", { name: "Account & settings" }).click();
  await page.getByRole("menuitem", { name: "Account" }).click();

  const varnel = page.getByRole("region", { name: "Varnel account" });
  await expect(varnel).toContainText(session.user.name);
  await expect(varnel).toContainText(session.user.email);

  const deriv = page.getByRole("region", { name: "Deriv account" });
  await expect(deriv.getByRole("row")).toHaveCount(3);
  await expect(deriv.getByRole("row").nth(1).getByRole("cell")).toHaveText(["CR10*****01", "Real", "USD", /^\d+\.\d\d$/]);
  await expect(deriv.getByRole("row").nth(2).getByRole("cell")).toHaveText(["VRTC*****01", "Demo", "USD", /^\d+\.\d\d$/]);
  await expect(deriv).toContainText(/Reconnection attempts used: \d of 3 \(\d remaining\)/);
  await expect(page.getByText("CR100001")).toHaveCount(0);
  await deriv.getByRole("button", { name: "Show Deriv account id" }).click();
  await expect(deriv.getByText("CR100001", { exact: true })).toBeVisible();
  await deriv.getByRole("button", { name: "Hide Deriv account id" }).click();
  await expect(page.getByText("CR100001")).toHaveCount(0);

  const html = page.locator("html");
  await page.getByRole("button", { name: "Switch to light" }).click();
  await expect(html).toHaveAttribute("data-theme", "light");
  await page.screenshot({ path: join(OUTPUT, "settings-light.png"), fullPage: true });
  await page.getByRole("button", { name: "Switch to dark" }).click();
  await expect(html).toHaveAttribute("data-theme", "dark");

  const advanced = page.getByRole("switch", { name: "Advanced trading mode" });
  const before = (await advanced.getAttribute("aria-checked")) === "true";
  await advanced.click();
  await expect(advanced).toHaveAttribute("aria-checked", String(!before));
  expect(await page.evaluate(() => localStorage.getItem("varnel_advanced_mode"))).toBe(before ? "0" : "1");
  await advanced.click();
  await expect(advanced).toHaveAttribute("aria-checked", String(before));
  await page.screenshot({ path: join(OUTPUT, "settings-dark.png"), fullPage: true });

  // The question carries the count read when the button is pressed; declining changes nothing.
  const questions: string[] = [];
  page.once("dialog", (dialog) => {
    questions.push(dialog.message());
    void dialog.dismiss();
  });
  await deriv.getByRole("button", { name: "Disconnect Deriv" }).click();
  await expect.poll(() => questions.length).toBe(1);
  expect(questions[0]).toMatch(
    /^Are you sure\? You can disconnect and reconnect your account only 3 times\. .* Attempts remaining: [1-3]\.$/,
  );
  await expect(deriv.getByRole("button", { name: "Disconnect Deriv" })).toBeEnabled();

  page.once("dialog", (dialog) => void dialog.accept());
  await deriv.getByRole("button", { name: "Disconnect Deriv" }).click();
  await expect(page.getByRole("heading", { name: "Connect your Deriv account" })).toBeVisible();
  const status = await page.request.get(`${SERVER}/api/deriv/status`, { headers: { Authorization: `Bearer ${session.token}` } });
  expect(((await status.json()) as { status: string }).status).toBe("disconnected");
});
