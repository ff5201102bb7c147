import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { consolePage, newUser, openConsole, SEED_OPERATOR } from "./console";
import { apiLogin, brokerTokenSet, SERVER, type Session } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The console's broker connections and simulated accounts pages in Chromium against the real
// Varnel server and broker simulator, as the seeded operator. The broker link is made to the
// simulator's "bob" (CR100002, VRTC200002), which the other tests leave alone; the seeded user
// keeps "alice".

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
const BOB = [
  { loginid: "CR100002", is_virtual: false, currency: "USD" },
  { loginid: "VRTC200002", is_virtual: true, currency: "USD" },
];

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
  mkdirSync(OUTPUT, { recursive: true });
});

function bearer(token: string) {
  return { Authorization: `Bearer ${token}` };
}

async function post(request: APIRequestContext, token: string, path: string, data: unknown): Promise<void> {
  const answer = await request.post(`${SERVER}${path}`, { headers: bearer(token), data });
  expect(answer.ok(), `${path}: ${answer.status()} ${await answer.text()}`).toBe(true);
}

/** Removes any live link to `loginid` (left by an earlier try of this test) so a new user can make one. */
async function freeBrokerLogin(request: APIRequestContext, operator: Session, loginid: string): Promise<void> {
  const answer = await request.get(`${SERVER}/api/admin/deriv/connections?search=${loginid}`, {
    headers: bearer(operator.token),
  });
  expect(answer.ok()).toBe(true);
  const { connections } = (await answer.json()) as { connections: { user_id: number; deriv_loginid: string; status: string }[] };
  for (const c of connections)
    if (c.deriv_loginid === loginid && c.status !== "unbound_by_admin")
      await post(request, operator.token, "/api/admin/deriv/unbind", { user_id: c.user_id });
}

/** Answers the next platform confirmation with "OK" and keeps its question. */
function acceptNextConfirm(page: Page): Promise<string> {
  return new Promise((resolve) => {
    page.once("dialog", (dialog) => {
      resolve(dialog.message());
      void dialog.accept();
    });
  });
}

async function search(page: Page, text: string): Promise<void> {
  const field = page.getByRole("searchbox", { name: "Search by name or email" });
  await field.fill("");
  await field.fill(text);
}

test("the operator resets a broker link's attempts and unbinds it; the list and the history follow", async ({ page }) => {
  const operator = await apiLogin(page.request, SEED_OPERATOR.email, SEED_OPERATOR.password);
  await freeBrokerLogin(page.request, operator, "CR100002");

  // A fresh user links bob, disconnects and links again: one of the three attempts used.
  const user = await newUser(page.request, "links");
  const tokens = await brokerTokenSet(page.request, "bob");
  const bind = { accounts: BOB, access_token: tokens.access_token };
  await post(page.request, user.token, "/api/deriv/bind", bind);
  await post(page.request, user.token, "/api/deriv/disconnect", {});
  await post(page.request, user.token, "/api/deriv/bind", bind);
  await post(page.request, user.token, "/api/deriv/sync", {
    loginid: "CR100002",
    real_balance: 250,
    real_currency: "USD",
    demo_balance: 10000,
  });

  await openConsole(page);
  await consolePage(page, "Deriv connections");
  await search(page, user.user.email);
  const row = page.getByRole("row").filter({ hasText: user.user.email });
  await expect(row.getByRole("cell")).toHaveText([
    user.user.name,
    user.user.email,
    "CR100002",
    "250.00 USD",
    "10000.00 USD",
    /\d/,
    "1 / 3",
    "active",
  ]);
  await expect(page.getByText("Page 1 of 1 · 1 connection(s)")).toBeVisible();

  await row.click();
  const dialog = page.getByRole("dialog", { name: user.user.name });
  await expect(dialog.getByText(/^Reconnection attempts used:/)).toHaveText("Reconnection attempts used: 1 of 3 (2 remaining)");
  const history = dialog.getByRole("row");
  await expect(history.nth(1).getByRole("cell").nth(1)).toHaveText("Connect");
  await expect(history.nth(2).getByRole("cell").nth(1)).toHaveText("Disconnect");
  await expect(history.nth(3).getByRole("cell").nth(1)).toHaveText("Connect");

  const resetQuestion = acceptNextConfirm(page);
  await dialog.getByRole("button", { name: "Reset attempts" }).click();
  expect(await resetQuestion).toBe(`Reset reconnection attempts for ${user.user.email}?`);
  await expect(dialog.getByText(/^Reconnection attempts used:/)).toHaveText("Reconnection attempts used: 0 of 3 (3 remaining)");
  await expect(dialog.getByRole("button", { name: "Reset attempts" })).toBeDisabled();
  await expect(row.getByRole("cell").nth(6)).toHaveText("0 / 3");

  const unbindQuestion = acceptNextConfirm(page);
  await dialog.getByRole("button", { name: "Unbind account" }).click();
  expect(await unbindQuestion).toBe(
    `Unbind ${user.user.email}'s Deriv account? They will be able to bind a new account next time they connect.`,
  );
  await expect(dialog.getByText("Binding status").locator("xpath=following-sibling::dd")).toHaveText("unbound_by_admin");
  await expect(dialog.getByRole("button", { name: "Unbind account" })).toBeDisabled();
  await expect(history).toHaveCount(5);
  await expect(history.nth(1).getByRole("cell")).toHaveText(["CR100002", "unbound_by_admin", "success", /\d/]);
  await expect(row.getByRole("cell").nth(7)).toHaveText("unbound_by_admin");
  await page.screenshot({ path: join(OUTPUT, "console-deriv-connection.png"), fullPage: true });

  await dialog.getByRole("button", { name: "Close" }).click();
  await expect(dialog).toHaveCount(0);
  await page.locator(".console-content").screenshot({ path: join(OUTPUT, "console-deriv-connections.png") });
});

test("a demo user's simulated account turns dormant after a role change and shows its sessions and adjustments", async ({
  page,
}) => {
  const operator = await apiLogin(page.request, SEED_OPERATOR.email, SEED_OPERATOR.password);
  const demo = await newUser(page.request, "simlinks", "demo");
  await post(page.request, demo.token, "/api/session/log", { symbol: "BOOM500", trades: 4, result: -2.5, simulated: true });
  await post(page.request, operator.token, "/api/admin/sim/account/update", { user_id: demo.user.id, demo_balance: 9876.5 });

  await openConsole(page);
  await consolePage(page, "Simulated accounts");
  await search(page, demo.user.email);
  const row = page.getByRole("row").filter({ hasText: demo.user.email });
  await expect(row.getByRole("cell").nth(5)).toHaveText("9876.50 USD");
  await expect(row.getByRole("cell").nth(7)).toHaveText("Active");

  // The list shows the change at its next load, which a search makes.
  await post(page.request, operator.token, "/api/admin/user/role", { user_id: demo.user.id, role: "user" });
  await search(page, demo.user.email);
  await expect(row.getByRole("cell").nth(7)).toHaveText("Dormant");
  await expect(page.getByText("Page 1 of 1 · 1 account(s)")).toBeVisible();

  await row.click();
  const dialog = page.getByRole("dialog", { name: demo.user.name });
  await expect(dialog.getByText("Demo balance").locator("xpath=following-sibling::dd")).toHaveText("9876.50 USD");
  const session = dialog.getByRole("row").filter({ hasText: "BOOM500" });
  await expect(session.getByRole("cell").nth(1)).toHaveText("4");
  await expect(session.getByRole("cell").nth(2)).toHaveText("-2.50");
  const adjustment = dialog.getByRole("row").filter({ hasText: "demo_balance" });
  await expect(adjustment.getByRole("cell").first()).toHaveText(`#${operator.user.id}`);
  await expect(adjustment.getByRole("cell").nth(1)).toContainText("9876.5");
  await page.screenshot({ path: join(OUTPUT, "console-sim-account.png"), fullPage: true });

  await page.getByTestId("console-dialog-backdrop").click({ position: { x: 5, y: 5 } });
  await expect(dialog).toHaveCount(0);
  await page.locator(".console-content").screenshot({ path: join(OUTPUT, "console-sim-accounts.png") });
});
