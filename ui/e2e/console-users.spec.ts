import { expect, test, type APIRequestContext, type Dialog, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { consolePage, newUser, openConsole, SEED_OPERATOR } from "./console";
import { pastTheGate, SERVER, storeSignInBeforeLoad } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The console's overview and users pages in Chromium against the real Varnel server: finding a
// user, suspending them and changing their role as the user then sees it, viewing the application
// as them and returning, editing a demo user's simulated account, and deleting an account.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
const APP = "http://127.0.0.1:4173";

interface SimAccount {
  real_loginid: string;
  demo_loginid: string;
  real_balance: number;
  demo_balance: number;
  currency: string;
}

interface Detail {
  user: { role: string; status: string };
  sim_account: SimAccount | null;
  audit: { action: string; details: string }[];
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

/** Answers the platform's dialogs in order (true accepts, false dismisses, a text answers a prompt)
 * and records what they asked; alerts are acknowledged without using an answer. */
function dialogs(page: Page) {
  const asked: string[] = [];
  const answers: (boolean | string)[] = [];
  page.on("dialog", (dialog: Dialog) => {
    asked.push(dialog.message());
    if (dialog.type() === "alert") return void dialog.accept();
    const answer = answers.shift();
    if (answer === undefined || answer === false) return void dialog.dismiss();
    void dialog.accept(typeof answer === "string" ? answer : undefined);
  });
  return { asked, answer: (...next: (boolean | string)[]) => answers.push(...next) };
}

async function adminDetail(request: APIRequestContext, token: string, userId: number): Promise<Detail> {
  const answer = await request.get(`${SERVER}/api/admin/user/detail?user_id=${userId}`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  expect(answer.ok(), await answer.text()).toBe(true);
  return (await answer.json()) as Detail;
}

/** Finds the user by e-mail on the users page and opens their detail. */
async function openUser(page: Page, email: string): Promise<void> {
  await consolePage(page, "Users");
  const users = page.getByRole("region", { name: "Users" });
  await users.getByRole("searchbox", { name: "Search by name or email" }).fill(email);
  await expect(users.getByRole("row")).toHaveCount(2);
  await users.getByRole("row").filter({ hasText: email }).click();
  await expect(page.getByRole("region", { name: "User" })).toContainText(email);
}

test("overview shows the figure cards and the latest sessions", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  const trader = await newUser(page.request, "trader");
  const logged = await page.request.post(`${SERVER}/api/session/log`, {
    headers: { Authorization: `Bearer ${trader.token}` },
    data: { symbol: "Boom 500", trades: 3, result: -3, bot_sku: "bot-setup-hunter" },
  });
  expect(logged.ok(), await logged.text()).toBe(true);

  await openConsole(page);
  await expect(page.getByRole("region", { name: "Registered users" })).toContainText(/Registered users\s*[1-9]\d*/);
  await expect(page.getByRole("region", { name: "Sessions today" })).toContainText(/Sessions today\s*[1-9]\d*/);
  const latest = page.getByRole("region", { name: "Recent sessions" }).getByRole("row").nth(1);
  await expect(latest.getByRole("cell")).toHaveText([`#${trader.user.id}`, "Boom 500bot-setup-hunter", "3", "$-3.00", /\d/]);
  await expect(latest.getByText("$-3.00")).toHaveClass("console-loss");
  await expect(page.getByRole("region", { name: "Downloads (30d)" })).toBeVisible();
  await page.screenshot({ path: join(OUTPUT, "console-overview.png"), fullPage: true });
});

test("finds a user, suspends them and changes their role, and the user's next refresh shows it", async ({ page, browser }) => {
  const target = await newUser(page.request, "suspendee");
  const asked = dialogs(page);

  // The user, signed in on another machine.
  const theirs = await browser.newContext({ baseURL: APP });
  const theirPage = await theirs.newPage();
  await theirPage.addInitScript(hostDoubleInitScript());
  await storeSignInBeforeLoad(theirPage, target);
  await theirPage.goto("/");
  await expect(pastTheGate(theirPage)).toBeVisible();

  await openConsole(page);
  await openUser(page, target.user.email);
  const head = page.getByRole("region", { name: "User" });

  asked.answer(true);
  await head.getByRole("button", { name: "Suspend" }).click();
  await expect(head.getByRole("button", { name: "Unsuspend" })).toBeVisible();
  await expect(head.getByText("suspended", { exact: true })).toBeVisible();
  expect(asked.asked).toEqual([`Suspend ${target.user.email}?`]);
  await theirPage.reload();
  await expect(theirPage.getByText("Account suspended")).toBeVisible();

  asked.answer(true);
  await head.getByRole("button", { name: "Unsuspend" }).click();
  await expect(head.getByRole("button", { name: "Suspend" })).toBeVisible();
  await theirPage.reload();
  await expect(pastTheGate(theirPage)).toBeVisible();

  asked.answer(true);
  await head.getByRole("button", { name: "Role" }).click();
  await page.getByRole("option", { name: "Demo (simulated)" }).click();
  await expect(page.getByRole("region", { name: "Simulated Account" })).toBeVisible();
  expect(asked.asked.at(-1)).toBe(`Change ${target.user.email}'s role to "demo"?`);
  await expect(page.getByRole("region", { name: "Admin Audit Log" })).toContainText("user_role");

  // The user's own status now carries the simulated account a demo-role user trades on.
  const status = await theirPage.request.get(`${SERVER}/api/account/status`, {
    headers: { Authorization: `Bearer ${target.token}` },
  });
  const body = (await status.json()) as { user?: { role: string }; sim_account?: SimAccount | null };
  expect(body.user?.role).toBe("demo");
  expect(body.sim_account?.demo_loginid).toBeTruthy();
  await page.screenshot({ path: join(OUTPUT, "console-user-detail.png"), fullPage: true });
  await theirs.close();
});

test("edits one balance of a demo user's simulated account and leaves the rest as the server has it", async ({ page }) => {
  const demo = await newUser(page.request, "simmer", "demo");
  const operator = await openConsole(page);
  await openUser(page, demo.user.email);
  const card = page.getByRole("region", { name: "Simulated Account" });
  await expect(card.getByLabel("Demo loginid")).not.toHaveValue("");
  const loaded = await adminDetail(page.request, operator.token, demo.user.id);
  const before = loaded.sim_account;
  expect(before).not.toBeNull();
  if (before === null) return;

  // A settlement moves the real balance after the page loaded it.
  const settled = before.real_balance + 12.5;
  const moved = await page.request.post(`${SERVER}/api/admin/sim/account/update`, {
    headers: { Authorization: `Bearer ${operator.token}` },
    data: { user_id: demo.user.id, real_balance: settled },
  });
  expect(moved.ok()).toBe(true);

  // Text is refused in the browser; nothing reaches the server.
  const demoBalance = card.getByLabel(`Demo balance (${before.currency})`);
  await demoBalance.fill("lots");
  await card.getByRole("button", { name: "Save" }).click();
  await expect(card.getByRole("alert")).toHaveText("Demo balance must be a number of 0 or more.");

  await demoBalance.fill("1234.56");
  await card.getByRole("button", { name: "Save" }).click();
  const audit = page.getByRole("region", { name: "Admin Audit Log" });
  await expect(audit.getByRole("row").nth(1)).toContainText("sim_account_update");
  await expect(audit.getByRole("row").nth(1)).toContainText('"new":1234.56');

  const after = await adminDetail(page.request, operator.token, demo.user.id);
  expect(after.sim_account).toEqual({ ...before, real_balance: settled, demo_balance: 1234.56 });
  const [latest] = after.audit;
  expect(latest?.action).toBe("sim_account_update");
  expect(JSON.parse(latest?.details ?? "null")).toEqual({ demo_balance: { old: before.demo_balance, new: 1234.56 } });
  // The card shows what the server now holds.
  await expect(card.getByLabel(`Real balance (${before.currency})`)).toHaveValue(String(settled));
});

test("views the application as a user and returns to the console through the banner", async ({ page }) => {
  const viewed = await newUser(page.request, "viewed", "demo");
  const asked = dialogs(page);
  await openConsole(page);
  await openUser(page, viewed.user.email);

  asked.answer(true);
  await page.getByRole("button", { name: "Login as user" }).click();
  expect(asked.asked).toEqual([`Log in as ${viewed.user.email}? A purple banner will let you return to your admin session.`]);
  const banner = page.locator(".imp-banner");
  await expect(banner).toContainText(`Viewing as ${viewed.user.name} — you are logged in as admin`);
  await expect(page.getByRole("navigation", { name: "Main navigation" })).toBeVisible();
  await expect(page.getByRole("navigation", { name: "Admin navigation" })).toHaveCount(0);
  await page.screenshot({ path: join(OUTPUT, "console-viewing-as.png"), fullPage: true });

  await banner.getByRole("button", { name: "Return to Admin" }).click();
  await expect(page.getByRole("navigation", { name: "Admin navigation" })).toBeVisible();
  await expect(page.locator(".imp-banner")).toHaveCount(0);
});

test("the viewing lasts the window's life only: a restart while viewing is the operator's console", async ({ page }) => {
  const viewed = await newUser(page.request, "restart", "user");
  const asked = dialogs(page);
  const operator = await openConsole(page);
  await openUser(page, viewed.user.email);
  asked.answer(true);
  await page.getByRole("button", { name: "Login as user" }).click();
  await expect(page.locator(".imp-banner")).toBeVisible();
  // What a restart would find: the operator's own session, nothing of the viewed user.
  const stored = await page.evaluate(() => ({ ...localStorage }));
  // The operator's own token (renewed while in use, so not always the one first issued).
  const claims = (token: string | undefined) =>
    JSON.parse(Buffer.from((token ?? "").split(".")[1] ?? "", "base64url").toString() || "null") as { sub?: string } | null;
  expect(claims(stored.varnel_jwt)?.sub).toBe(claims(operator.token)?.sub);
  expect(JSON.parse(stored.varnel_user ?? "null")).toMatchObject({ id: operator.user.id, role: "admin" });
  expect(Object.values(stored).join("\n")).not.toContain(viewed.user.email);

  await page.reload();
  await expect(page.getByRole("navigation", { name: "Admin navigation" })).toBeVisible();
  await expect(page.locator(".imp-banner")).toHaveCount(0);
});

test("an operator's record cannot be viewed, and a refused deletion stays on the user with the reason", async ({ page }) => {
  const asked = dialogs(page);
  await openConsole(page);
  await openUser(page, SEED_OPERATOR.email);
  const head = page.getByRole("region", { name: "User" });
  await expect(head.getByRole("button", { name: "Login as user" })).toBeDisabled();
  await expect(head.getByRole("button", { name: "Login as user" })).toHaveAttribute("title", "Cannot impersonate an admin");
  await expect(head.getByText("You can't suspend or change your own role.")).toBeVisible();

  asked.answer(true, SEED_OPERATOR.email);
  await page.getByRole("button", { name: "Permanently delete this user" }).click();
  await expect(page.getByRole("alert")).toHaveText("You can't delete your own account");
  await expect(head).toContainText(SEED_OPERATOR.email);
});

test("deletes a user only when their e-mail is typed exactly, then returns to the list", async ({ page }) => {
  const doomed = await newUser(page.request, "doomed");
  const asked = dialogs(page);
  await openConsole(page);
  await openUser(page, doomed.user.email);

  asked.answer(true, doomed.user.email.toUpperCase());
  await page.getByRole("button", { name: "Permanently delete this user" }).click();
  await expect.poll(() => asked.asked.at(-1)).toBe("Email did not match — deletion cancelled.");
  await expect(page.getByRole("region", { name: "User" })).toContainText(doomed.user.email);

  asked.answer(true, doomed.user.email);
  await page.getByRole("button", { name: "Permanently delete this user" }).click();
  const users = page.getByRole("region", { name: "Users" });
  await expect(users.getByText("No users found")).toBeVisible();
  await expect(users.getByRole("searchbox", { name: "Search by name or email" })).toHaveValue(doomed.user.email);
});
