import { expect, test, type APIRequestContext, type Locator, type Page } from "@playwright/test";
import { apiLogin, BROKER, SEED_USER, SERVER, signInSeedUser, type Session } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The trade screen's sessions and sizing as a user meets them, in Chromium against the real Varnel
// server and broker simulator: a batch closed at its session target by a spike, the sizing panel's
// warnings and refusals, a market the account may not trade, and signing out with trades live.

const DEMO_LOGIN = "VRTC200001";
const DEMO_BALANCE = 10_000;

function sidebarButton(page: Page, name: string): Locator {
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });
}

/** Opens the trade screen on the virtual account, without choosing a size. */
async function openDemoTradeScreen(page: Page): Promise<Locator> {
  await page.goto("/");
  await sidebarButton(page, "Trade").click();
  const pill = page.locator(".topbar").getByRole("button", { name: /^Demo/ });
  await pill.click();
  await expect(pill).toHaveAttribute("aria-pressed", "true");
  const card = page.getByTestId("place-trades");
  await expect(card).toBeVisible();
  await expect(page.getByTestId("preview-price")).not.toHaveText("—");
  await expect(page.getByTestId("trade-account")).toHaveAttribute("data-kind", "virtual");
  return card;
}

/** Chooses 0.10 lots (through another preset, so the choice is a change) and waits for the suggested amounts. */
async function chooseTenthLot(card: Locator): Promise<void> {
  await card.getByRole("button", { name: "0.25", exact: true }).click();
  await card.getByRole("button", { name: "0.10", exact: true }).click();
  await expect(card.getByLabel("Stop when loss reaches ($)")).not.toHaveValue("");
}

async function storedSessions(page: Page): Promise<Record<string, unknown>[]> {
  return page.evaluate(() => JSON.parse(localStorage.getItem("varnel_sessions") ?? "[]") as Record<string, unknown>[]);
}

interface BrokerAccountState {
  loginid: string;
  balance: number;
  open_contracts: number;
}

async function brokerAccount(request: APIRequestContext, loginid: string): Promise<BrokerAccountState> {
  const state = (await (await request.get(`${BROKER}/control/state`)).json()) as { accounts: BrokerAccountState[] };
  const account = state.accounts.find((a) => a.loginid === loginid);
  if (!account) throw new Error(`no account ${loginid} at the simulator`);
  return account;
}

async function setBrokerBalance(request: APIRequestContext, loginid: string, balance: number): Promise<void> {
  const answer = await request.post(`${BROKER}/control/accounts/${loginid}`, { data: { balance } });
  expect(answer.ok()).toBe(true);
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("a batch closes at its typed session target when a spike lifts it, and both journals have it", async ({ page }) => {
  const session: Session = await signInSeedUser(page);
  const card = await openDemoTradeScreen(page);
  await chooseTenthLot(card);
  const target = 0.5;
  await card.getByLabel("Stop when profit reaches ($)").fill(target.toFixed(2));

  await card.getByRole("button", { name: "Buy ×5" }).click();
  const list = page.getByTestId("trade-list");
  await expect(list.locator(".trade-list-row[data-live='true']")).toHaveCount(5);

  // Boom spikes up: Buy trades jump into profit. A small spike may not be enough; a few are.
  const reached = page.getByText("Session target reached — closing all trades — Boom 500");
  for (let i = 0; i < 5 && !(await reached.isVisible()); i += 1) {
    await page.request.post(`${BROKER}/control/spike`, { data: { symbol: "BOOM500" } });
    await reached.waitFor({ timeout: 2_000 }).catch(() => {});
  }
  await expect(reached).toBeVisible();
  await expect(list.locator(".trade-list-row[data-live='true']")).toHaveCount(0, { timeout: 15_000 });

  await expect.poll(() => storedSessions(page), { timeout: 15_000 }).toHaveLength(1);
  const record = (await storedSessions(page))[0]!;
  expect(record).toMatchObject({ trades: 5, symbol: "Boom 500" });
  expect(record.result as number).toBeGreaterThanOrEqual(target);
  expect(typeof record.sessionId).toBe("string");

  const headers = { Authorization: `Bearer ${session.token}` };
  await expect
    .poll(
      async () => {
        const log = (await (await page.request.get(`${SERVER}/api/session/log?limit=50`, { headers })).json()) as {
          sessions: { sessionId?: string; session_id?: string | null; trades: number; result: number }[];
        };
        return log.sessions.find((s) => (s.sessionId ?? s.session_id) === record.sessionId) ?? null;
      },
      { timeout: 15_000 },
    )
    .toMatchObject({ trades: 5, result: record.result });
  expect((await brokerAccount(page.request, DEMO_LOGIN)).open_contracts).toBe(0);
});

test("the sizing panel warns of a loss limit too tight and caps one above what is staked", async ({ page }) => {
  await signInSeedUser(page);
  const card = await openDemoTradeScreen(page);
  await chooseTenthLot(card);
  const limit = card.getByLabel("Stop when loss reaches ($)");

  // 0.02 over 5 trades is a stop loss that rounds to nothing.
  await limit.fill("0.02");
  await expect(card).toContainText(
    "Loss limit too tight for 0.10 lots x 5 trades - minimum effective limit is $0.05. Raise the limit or reduce size.",
  );
  // A warning, not a refusal: without the advanced fields no acknowledgement is asked.
  await expect(card.getByRole("button", { name: "Buy ×5" })).toBeEnabled();
  // The stop loss each is the limit shared out and rounded down to the cent, so the batch never
  // loses more than the limit: $0.05 over 5 trades is the least that works.
  await limit.fill("0.04");
  await expect(card).toContainText("Loss limit too tight for 0.10 lots x 5 trades");
  await limit.fill("0.05");
  await expect(card).not.toContainText("Loss limit too tight");

  // A limit above what the batch stakes is lowered to the total stake when the count changes.
  await limit.fill("100000");
  await card.getByLabel("Number of trades").fill("2");
  const hint = card.getByText(/^A session can't lose more than what's staked - loss limit capped at \$[\d,]+\.\d\d\.$/);
  await expect(hint).toBeVisible();
  const capped = (await hint.textContent())!.match(/\$([\d,]+\.\d\d)/)![1]!.replace(/,/g, "");
  await expect(limit).toHaveValue(capped);
  // The hint goes at the next check that finds nothing to cap.
  await card.getByLabel("Number of trades").fill("3");
  await expect(hint).toHaveCount(0);
});

test("a balance too low for the batch is refused with the amount needed, and the buttons stay off", async ({ page }) => {
  await signInSeedUser(page);
  await setBrokerBalance(page.request, DEMO_LOGIN, 1);
  try {
    const card = await openDemoTradeScreen(page);
    await expect(page.locator(".topbar").getByRole("button", { name: /^Demo/ })).toContainText("1.00");
    // The presets the balance cannot carry are turned off, and say why.
    await expect(card.getByRole("button", { name: "0.10", exact: true })).toBeDisabled();
    await expect(card.getByRole("button", { name: "0.10", exact: true })).toHaveAttribute(
      "title",
      /^Balance too low for 0\.1 lots x 5 trades - need at least \$\d+\.\d\d$/,
    );
    await card.getByLabel("Lots per trade").fill("0.25");
    await card.getByLabel("Lots per trade").fill("0.1");
    const problem = card.getByTestId("sizing-problem");
    await expect(problem).toHaveText(/^Balance too low for 0\.1 lots x 5 trades - need at least \$\d+\.\d\d$/);
    await expect(card.getByRole("button", { name: "Buy ×5" })).toBeDisabled();
    await expect(card.getByRole("button", { name: "Sell ×5" })).toBeDisabled();
  } finally {
    await setBrokerBalance(page.request, DEMO_LOGIN, DEMO_BALANCE);
  }
});

test("a market the account may not trade says so and cannot be placed on", async ({ page }) => {
  await signInSeedUser(page);
  await openDemoTradeScreen(page);
  await page.getByRole("tab", { name: "Boom 300", exact: true }).click();
  await expect(page.getByRole("tab", { name: "Boom 300", exact: true })).toHaveAttribute("aria-selected", "true");
  const card = page.getByTestId("place-trades");
  await expect(card).toContainText(
    "Trading is not offered for Boom 300 on your account — pricing works, but Deriv rejects the buy.",
  );
  await expect(card.getByRole("button", { name: /^Buy ×/ })).toBeDisabled();
  await expect(card.getByRole("button", { name: /^Sell ×/ })).toBeDisabled();
  expect((await brokerAccount(page.request, DEMO_LOGIN)).open_contracts).toBe(0);
});

test("signing out with trades live says so, and closing them first leaves nothing open at the broker", async ({ page }) => {
  await signInSeedUser(page);
  const card = await openDemoTradeScreen(page);
  await chooseTenthLot(card);
  // Amounts the market cannot reach while the test runs, so the batch is still live when the user
  // signs out: a target far off, and a loss limit of the whole stake (capped when the count changes).
  await card.getByLabel("Stop when profit reaches ($)").fill("1000");
  await card.getByLabel("Stop when loss reaches ($)").fill("100000");
  await card.getByLabel("Number of trades").fill("4");
  await card.getByLabel("Number of trades").fill("5");
  await card.getByRole("button", { name: "Buy ×5" }).click();
  await expect(page.getByTestId("trade-list").locator(".trade-list-row[data-live='true']")).toHaveCount(5);
  expect((await brokerAccount(page.request, DEMO_LOGIN)).open_contracts).toBe(5);

  await page.getByRole("button", { name: "Account & settings" }).click();
  await page.getByRole("menuitem", { name: "Log out" }).click();
  const dialog = page.getByRole("dialog", { name: "Log out?" });
  await expect(dialog).toContainText(
    "You have 5 live trades on Boom 500. They stay open at Deriv after you sign out, and their session target and loss limit stop being watched.",
  );
  await expect(dialog.getByRole("button", { name: "Sign out anyway" })).toBeVisible();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toHaveCount(0);

  await page.getByRole("button", { name: "Account & settings" }).click();
  await page.getByRole("menuitem", { name: "Log out" }).click();
  await dialog.getByRole("button", { name: "Close all trades and sign out" }).click();
  await expect(page.getByLabel("Email", { exact: true })).toBeVisible({ timeout: 20_000 });
  expect((await brokerAccount(page.request, DEMO_LOGIN)).open_contracts).toBe(0);

  // The closed session was journalled before signing out, so its server copy went too.
  const [local] = await storedSessions(page);
  expect(local).toMatchObject({ trades: 5, symbol: "Boom 500" });
  const again = await apiLogin(page.request, SEED_USER.email, SEED_USER.password);
  const headers = { Authorization: `Bearer ${again.token}` };
  await expect
    .poll(async () => {
      const log = (await (await page.request.get(`${SERVER}/api/session/log?limit=50`, { headers })).json()) as {
        sessions: { sessionId?: string; session_id?: string | null }[];
      };
      return log.sessions.some((s) => (s.sessionId ?? s.session_id) === local!.sessionId);
    })
    .toBe(true);
});
