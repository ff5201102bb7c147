import { expect, test, type APIRequestContext, type Locator, type Page } from "@playwright/test";
import { SEED_OPERATOR, newUser } from "./console";
import { BROKER, SERVER, apiLogin, connectBrokerSession, signInSeedUser, storeSignInBeforeLoad } from "./fixtures";
import { closeHeld, hostDoubleInitScript, requestClose, windowDestroyed } from "./hostDouble";

// Leaving live trades or a running bot behind, in Chromium against the real Varnel server and
// broker simulator: switching account, closing the window, signing out and removing the Deriv link
// each ask first, name what is open, and can close it all before going ahead; and the question
// after a batch stopped part-way shows on whatever screen the user is.

const VIRTUAL = "VRTC200001";

interface BrokerContract {
  contract_id: number;
  open: boolean;
}

async function brokerContracts(request: APIRequestContext, loginid: string): Promise<BrokerContract[]> {
  const res = await request.get(`${BROKER}/control/state`);
  expect(res.ok()).toBe(true);
  const state = (await res.json()) as { accounts: { loginid: string; contracts?: BrokerContract[] }[] };
  return state.accounts.find((a) => a.loginid === loginid)?.contracts ?? [];
}

/** The contracts opened at the broker since `before` was read, and a check that they are all closed. */
async function openedSince(request: APIRequestContext, loginid: string, before: Set<number>): Promise<BrokerContract[]> {
  return (await brokerContracts(request, loginid)).filter((c) => !before.has(c.contract_id));
}

async function contractIds(request: APIRequestContext, loginid: string): Promise<Set<number>> {
  return new Set((await brokerContracts(request, loginid)).map((c) => c.contract_id));
}

async function setBalance(request: APIRequestContext, loginid: string, balance: number): Promise<void> {
  const res = await request.post(`${BROKER}/control/accounts/${loginid}`, { data: { balance } });
  expect(res.ok()).toBe(true);
}

function sidebarButton(page: Page, name: string): Locator {
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });
}

function pill(page: Page, name: "Real" | "Demo"): Locator {
  return page.locator(".topbar").getByRole("button", { name: new RegExp(`^${name}`) });
}

/** Opens the trade screen on the Demo pill's account with 0.10 lots and the suggested session amounts. */
async function readyToTrade(page: Page): Promise<Locator> {
  await sidebarButton(page, "Trade").click();
  await pill(page, "Demo").click();
  await expect(pill(page, "Demo")).toHaveAttribute("aria-pressed", "true");
  const card = page.getByTestId("place-trades");
  await expect(page.getByTestId("preview-price")).not.toHaveText("—");
  // Choosing a lot size fills in the suggested session target and loss limit.
  await card.getByRole("button", { name: "0.25", exact: true }).click();
  await card.getByRole("button", { name: "0.10", exact: true }).click();
  await expect(card.getByLabel("Stop when loss reaches ($)")).not.toHaveValue("");
  return card;
}

async function placeFive(page: Page): Promise<void> {
  const card = await readyToTrade(page);
  await card.getByRole("button", { name: "Buy ×5" }).click();
  await expect(page.getByTestId("trade-list").locator(".trade-list-row[data-live='true']")).toHaveCount(5);
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("switching account with live trades asks first; closing them first switches once the broker closed them", async ({
  page,
  request,
}) => {
  await signInSeedUser(page);
  await page.goto("/");
  const before = await contractIds(request, VIRTUAL);
  await placeFive(page);

  await pill(page, "Real").click();
  const dialog = page.getByRole("dialog", { name: "Switch account?" });
  await expect(dialog.getByTestId("live-work-text")).toHaveText(
    "You have 5 live trades on Boom 500. If you switch anyway, your trades stay open and keep their own take profit and stop " +
      "loss at Deriv, but their session target and loss limit are not watched until you switch back.",
  );
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(pill(page, "Demo")).toHaveAttribute("aria-pressed", "true");

  await pill(page, "Real").click();
  await dialog.getByRole("button", { name: "Close all trades and switch" }).click();
  await expect(pill(page, "Real")).toHaveAttribute("aria-pressed", "true", { timeout: 20_000 });
  await expect(dialog).toHaveCount(0);
  const bought = await openedSince(request, VIRTUAL, before);
  expect(bought).toHaveLength(5);
  expect(bought.filter((c) => c.open)).toEqual([]);
});

test("the question after a batch stopped part-way shows on the screen the user went to", async ({ page, request }) => {
  await signInSeedUser(page);
  await page.goto("/");
  const before = await contractIds(request, VIRTUAL);
  const card = await readyToTrade(page);
  // Answers come slowly, so the user is elsewhere when the third buy is refused for want of money.
  await request.post(`${BROKER}/control/delay`, { data: { ms: 700 } });
  try {
    await card.getByRole("button", { name: "Buy ×5" }).click();
    await sidebarButton(page, "Charts").click();
    await expect.poll(async () => (await openedSince(request, VIRTUAL, before)).length, { timeout: 30_000 }).toBe(2);
    await setBalance(request, VIRTUAL, 0);
    const question = page.getByRole("dialog", { name: "Placement stopped" });
    await expect(question).toBeVisible({ timeout: 20_000 });
    await expect(question).toContainText("2 trade(s) were already placed on Boom 500 before this failure. Close them now?");
    await expect(page.locator(".content")).toHaveAttribute("data-screen", "charts");
    await question.getByRole("button", { name: "Yes, close them" }).click();
    await expect(question).toHaveCount(0);
  } finally {
    await request.post(`${BROKER}/control/delay`, { data: { ms: 0 } });
    await setBalance(request, VIRTUAL, 10_000);
  }
  await expect
    .poll(async () => (await openedSince(request, VIRTUAL, before)).filter((c) => c.open).length, { timeout: 20_000 })
    .toBe(0);
  expect(await openedSince(request, VIRTUAL, before)).toHaveLength(2);
});

test("closing the window with live trades asks, keeps the window past the host's grace, and closes them first", async ({
  page,
  request,
}) => {
  await signInSeedUser(page);
  await page.goto("/");
  const before = await contractIds(request, VIRTUAL);
  await placeFive(page);

  await requestClose(page);
  const dialog = page.getByRole("dialog", { name: "Close Varnel?" });
  await expect(dialog.getByTestId("live-work-text")).toHaveText(
    "You have 5 live trades on Boom 500. They stay open at Deriv after Varnel closes with their own take profit and stop " +
      "loss, but their session target and loss limit stop being watched.",
  );
  // The host would destroy a silent page after 3 s; the page told it that it is asking.
  await page.waitForTimeout(4_000);
  expect(await windowDestroyed(page)).toBe(false);
  expect(await closeHeld(page)).toBeGreaterThan(0);
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toHaveCount(0);
  await page.waitForTimeout(4_000);
  expect(await windowDestroyed(page)).toBe(false);

  await requestClose(page);
  await dialog.getByRole("button", { name: "Close all trades and close Varnel" }).click();
  await expect.poll(() => windowDestroyed(page), { timeout: 20_000 }).toBe(true);
  const bought = await openedSince(request, VIRTUAL, before);
  expect(bought).toHaveLength(5);
  expect(bought.filter((c) => c.open)).toEqual([]);
});

test("signing out with a running bot names it, and stopping it first closes its trades before the sign-out", async ({
  page,
  request,
}) => {
  await signInSeedUser(page);
  await page.goto("/");
  await pill(page, "Demo").click();
  await expect(pill(page, "Demo")).toHaveAttribute("aria-pressed", "true");
  const before = await contractIds(request, VIRTUAL);
  await sidebarButton(page, "Bots").click();
  await page.getByRole("button", { name: "Set up Drift Follower" }).click();
  const form = page.getByTestId("bot-start-form");
  await form.getByLabel("Session loss limit ($)").fill("10");
  await form.getByRole("button", { name: "Start" }).click();
  const panel = page.getByTestId("bot-panel");
  await expect(panel).toHaveAttribute("data-state", /running|cooldown/);
  await expect.poll(async () => (await openedSince(request, VIRTUAL, before)).length, { timeout: 20_000 }).toBeGreaterThan(0);

  await page.getByRole("button", { name: "Account & settings" }).click();
  await page.getByRole("menuitem", { name: "Log out" }).click();
  const dialog = page.getByRole("dialog", { name: "Log out?" });
  await expect(dialog.getByTestId("live-work-text")).toContainText(
    /The bot Drift Follower is running, with (no open trade|\d open trades?)/,
  );
  await expect(dialog.getByTestId("live-work-text")).toContainText("Drift Follower stops when you sign out.");
  await dialog.getByRole("button", { name: /^Stop the bot/ }).click();
  await expect(page.getByRole("heading", { name: "Sign in to Varnel" })).toBeVisible({ timeout: 20_000 });
  const bought = await openedSince(request, VIRTUAL, before);
  expect(bought.length).toBeGreaterThan(0);
  expect(bought.filter((c) => c.open)).toEqual([]);
});

test("Disconnect Deriv with live trades asks after the attempts question, and closes them before the link goes", async ({
  page,
  request,
}) => {
  // A user of its own on the simulator's "bob", so the seeded user keeps its link.
  const operator = await apiLogin(request, SEED_OPERATOR.email, SEED_OPERATOR.password);
  const links = await request.get(`${SERVER}/api/admin/deriv/connections?search=CR100002`, {
    headers: { Authorization: `Bearer ${operator.token}` },
  });
  const { connections } = (await links.json()) as { connections: { user_id: number; status: string }[] };
  for (const c of connections.filter((c) => c.status !== "unbound_by_admin")) {
    await request.post(`${SERVER}/api/admin/deriv/unbind`, {
      headers: { Authorization: `Bearer ${operator.token}` },
      data: { user_id: c.user_id },
    });
  }
  const user = await newUser(request, "leaving");
  await connectBrokerSession(page, user, "bob");
  await storeSignInBeforeLoad(page, user);
  await page.goto("/");
  const before = await contractIds(request, "VRTC200002");
  await placeFive(page);

  await page.getByRole("button", { name: "Account & settings" }).click();
  await page.getByRole("menuitem", { name: "Account" }).click();
  page.once("dialog", (confirm) => void confirm.accept());
  await page.getByRole("region", { name: "Deriv account" }).getByRole("button", { name: "Disconnect Deriv" }).click();
  const dialog = page.getByRole("dialog", { name: "Disconnect Deriv?" });
  await expect(dialog.getByTestId("live-work-text")).toHaveText(
    "You have 5 live trades on Boom 500. They stay open at Deriv after you disconnect, and their session target and loss limit stop being watched.",
  );
  await dialog.getByRole("button", { name: "Close all trades and disconnect" }).click();
  await expect(page.getByRole("heading", { name: "Connect your Deriv account" })).toBeVisible({ timeout: 20_000 });
  const bought = await openedSince(request, "VRTC200002", before);
  expect(bought).toHaveLength(5);
  expect(bought.filter((c) => c.open)).toEqual([]);
});
