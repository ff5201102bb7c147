import { expect, test, type Page } from "@playwright/test";
import { apiAcceptTerms, apiRegister, passTermsIfAsked, pastTheGate, SERVER, signInThroughScreen, uniqueEmail } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The Varnel account in Chromium against the real Varnel server: registration, terms, sign-in with
// a remembered address, password reset through the server's outbox, suspension and new terms.

const STRONG = "Strong#Pass1";

function signInHeading(page: Page) {
  return page.getByRole("heading", { name: "Sign in to Varnel" });
}

/** A new account with the terms in force accepted, ready to sign in. */
async function readyAccount(page: Page, tag: string): Promise<string> {
  const email = uniqueEmail(tag);
  const session = await apiRegister(page.request, email, STRONG);
  await apiAcceptTerms(page.request, session.token);
  return email;
}

/** Signs out from the shell's avatar menu, or from the Deriv connect veil when no broker session exists. */
async function logOut(page: Page): Promise<void> {
  const veilSignOut = page.getByRole("button", { name: "Sign out of Varnel" });
  if (await veilSignOut.isVisible()) {
    await veilSignOut.click();
  } else {
    await page.getByRole("button", { name: "Account & settings" }).click();
    await page.getByRole("menuitem", { name: "Log out" }).click();
    await page.getByRole("button", { name: "Yes, log out" }).click();
  }
  await expect(signInHeading(page)).toBeVisible();
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("registers a new account, accepts the terms and reaches the shell", async ({ page }) => {
  const email = uniqueEmail("register");
  // The server refuses a weak password on its own, whatever the form lets through.
  const weak = await page.request.post(`${SERVER}/api/auth/register`, {
    data: { email, password: "weakpass", first_name: "Weak", last_name: "Password" },
  });
  expect(weak.status()).toBe(400);
  expect((await weak.json()).error.code).toBe("weak_password");

  await page.goto("/");
  await page.getByRole("button", { name: "Create one" }).click();
  await expect(page.getByRole("heading", { name: "Create your Varnel account" })).toBeVisible();
  await page.getByLabel("First name").fill("Grace");
  await page.getByLabel("Last name").fill("Hopper");
  await page.getByLabel("Email", { exact: true }).fill(email);
  const create = page.getByRole("button", { name: "Create account" });

  await page.getByLabel("Password", { exact: true }).fill("weakpass");
  await page.getByLabel("Confirm password").fill("weakpass");
  await expect(create).toBeDisabled();
  await expect(page.locator(".password-rules li.ok")).toHaveCount(2);

  await page.getByLabel("Password", { exact: true }).fill(STRONG);
  await expect(page.getByText("Passwords don't match")).toBeVisible();
  await page.getByLabel("Confirm password").fill(STRONG);
  await expect(page.locator(".password-rules li.ok")).toHaveCount(5);
  await expect(create).toBeEnabled();
  await create.click();

  await expect(page.getByRole("heading", { name: "Terms and Conditions" })).toBeVisible();
  const proceed = page.getByRole("button", { name: "Proceed" });
  await expect(proceed).toBeDisabled();
  await page.getByLabel("I have read and accept the Terms and Conditions.").check();
  await proceed.click();
  await expect(pastTheGate(page)).toBeVisible();

  // A restart keeps the user signed in with the terms accepted.
  await page.reload();
  await expect(pastTheGate(page)).toBeVisible();
});

test("signs out and in again with the remembered e-mail", async ({ page }) => {
  const email = await readyAccount(page, "remember");
  await page.goto("/");
  await signInThroughScreen(page, `  ${email.toUpperCase()} `, STRONG);
  await logOut(page);

  const field = page.getByLabel("Email", { exact: true });
  await field.click();
  const remembered = page.getByRole("listbox", { name: "Remembered emails" });
  await expect(remembered).toBeVisible();
  await remembered.getByRole("button", { name: email }).click();
  await expect(field).toHaveValue(email);
  await expect(page.getByLabel("Password", { exact: true })).toBeFocused();
  await page.keyboard.type(STRONG);
  await page.keyboard.press("Enter");
  await expect(pastTheGate(page)).toBeVisible();
});

test("a wrong password is refused with the server's message", async ({ page }) => {
  const email = await readyAccount(page, "wrong");
  await page.goto("/");
  await page.getByLabel("Email", { exact: true }).fill(email);
  await page.getByLabel("Password", { exact: true }).fill("Not#ThePass1");
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveText("Invalid email or password");
  await expect(page.getByLabel("Email", { exact: true })).toHaveValue(email);
});

test("resets the password with the code from the outbox", async ({ page }) => {
  const email = await readyAccount(page, "reset");
  await page.goto("/");
  await page.getByRole("button", { name: "Forgot password?" }).click();
  await page.getByLabel("Email", { exact: true }).fill(email);
  await page.getByRole("button", { name: "Send reset code" }).click();
  await expect(page.getByText("a 6-digit code was just sent")).toBeVisible();

  const outbox = await page.request.get(`${SERVER}/dev/outbox?to=${encodeURIComponent(email)}`);
  const messages = (await outbox.json()).messages as { body: string }[];
  const code = /\b(\d{6})\b/.exec(messages.at(-1)?.body ?? "")?.[1];
  expect(code).toMatch(/^\d{6}$/);

  await page.getByLabel("Digit 1").click();
  await page.keyboard.type(code ?? "");
  await expect(page.getByLabel("Digit 6")).toHaveValue(code?.[5] ?? "");
  await page.getByRole("button", { name: "Verify code" }).click();

  const renewed = "Renewed#Pass2";
  await page.getByLabel("New password", { exact: true }).fill(renewed);
  await page.getByLabel("Confirm new password").fill(renewed);
  await page.getByRole("button", { name: "Set new password" }).click();
  await expect(page.getByText("Your password has been changed.")).toBeVisible();
  await page.getByRole("button", { name: "Back to sign in" }).click();

  await signInThroughScreen(page, email, renewed);
});

test("a user suspended on the server sees the suspended screen at the next refresh", async ({ page }) => {
  const email = await readyAccount(page, "suspend");
  await page.goto("/");
  await signInThroughScreen(page, email, STRONG);

  const suspend = await page.request.post(`${SERVER}/dev/users/${encodeURIComponent(email)}/suspend`, {
    data: { suspend: true },
  });
  expect(suspend.ok()).toBe(true);
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect(page.getByRole("heading", { name: "Account suspended" })).toBeVisible();
  await expect(pastTheGate(page)).toHaveCount(0);
  await page.getByRole("button", { name: "Sign out" }).click();
  await expect(signInHeading(page)).toBeVisible();
});

test("a new terms version brings the terms screen back at the next start", async ({ page }) => {
  const email = await readyAccount(page, "terms");
  await page.goto("/");
  await signInThroughScreen(page, email, STRONG);

  const text = `Updated terms ${Date.now()}.\nSecond line.`;
  const published = await page.request.post(`${SERVER}/dev/documents/terms/version`, { data: { content: text } });
  expect(published.ok()).toBe(true);
  await page.reload();
  await expect(page.getByRole("heading", { name: "Terms and Conditions" })).toBeVisible();
  await expect(page.getByLabel("Terms text")).toContainText("Second line.");
  await passTermsIfAsked(page);
});
