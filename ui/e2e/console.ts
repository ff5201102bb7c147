import { expect, type APIRequestContext, type Page } from "@playwright/test";
import { apiAcceptTerms, apiLogin, apiRegister, SERVER, storeSignInBeforeLoad, uniqueEmail, type Session } from "./fixtures";

// Shared steps of the operator console's browser tests: the seeded operator's sign-in, a fresh
// user of any role to act on, and moving between the console's pages.

export const SEED_OPERATOR = { email: "admin@varnel.local", password: "admin-pass-1" };

/** Opens the application signed in as the seeded operator; the console is what it shows. */
export async function openConsole(page: Page): Promise<Session> {
  const session = await apiLogin(page.request, SEED_OPERATOR.email, SEED_OPERATOR.password);
  await storeSignInBeforeLoad(page, session);
  await page.goto("/");
  await expect(page.getByRole("navigation", { name: "Admin navigation" })).toBeVisible();
  return session;
}

export async function consolePage(page: Page, label: string): Promise<void> {
  await page
    .getByRole("navigation", { name: "Admin navigation" })
    .getByRole("button", { name: label, exact: false })
    .first()
    .click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText(label);
}

/** A new user with accepted terms; `role` other than "user" is set through the operator's own call. */
export async function newUser(
  request: APIRequestContext,
  tag: string,
  role: "user" | "demo" = "user",
): Promise<Session & { password: string }> {
  const password = "Test-pass-1";
  const session = await apiRegister(request, uniqueEmail(tag), password, "Console", tag.charAt(0).toUpperCase() + tag.slice(1));
  await apiAcceptTerms(request, session.token);
  if (role !== "user") {
    const operator = await apiLogin(request, SEED_OPERATOR.email, SEED_OPERATOR.password);
    const answer = await request.post(`${SERVER}/api/admin/user/role`, {
      headers: { Authorization: `Bearer ${operator.token}` },
      data: { user_id: session.user.id, role },
    });
    expect(answer.ok(), await answer.text()).toBe(true);
  }
  return { ...session, password };
}
