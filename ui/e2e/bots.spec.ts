import { expect, test, type APIRequestContext, type Locator, type Page } from "@playwright/test";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { BROKER, apiAcceptTerms, apiLogin, signInSeedUser, storeSignInBeforeLoad } from "./fixtures";
import { hostDoubleInitScript, savedFiles } from "./hostDouble";
import { crashPage, firstStart, launch, restart, type Program } from "./program";

// Bots in Chromium against the real Varnel server and broker simulator: started from the Bots
// screen on the simulated market and on the broker's virtual account, stopped with their trades
// closed and one journal entry; and a bot whose page dies with a trade open, found again paused
// with that trade after the restart and stopped without losing or doubling anything at the broker.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
const VIRTUAL_ACCOUNT = "VRTC200001";
// The journal entry is written this long after a stop, once the sells' last updates are in.
const JOURNAL_DELAY_MS = 1500;

interface BrokerContract {
  contract_id: number;
  symbol: string;
  open: boolean;
  profit: number;
}

interface StoredSession {
  sessionId?: string;
  symbol: string;
  trades: number;
  result: number;
  botSku?: string;
  simulated?: boolean;
}

interface StoredTrade {
  id: string;
  pl: number;
}

async function brokerContracts(request: APIRequestContext): Promise<BrokerContract[]> {
  const res = await request.get(`${BROKER}/control/state`);
  expect(res.ok()).toBe(true);
  const state = (await res.json()) as { accounts: { loginid: string; contracts?: BrokerContract[] }[] };
  return state.accounts.find((a) => a.loginid === VIRTUAL_ACCOUNT)?.contracts ?? [];
}

async function stored<T>(page: Page, key: string, fallback: T): Promise<T> {
  const text = await page.evaluate((k) => localStorage.getItem(k), key);
  return text === null ? fallback : (JSON.parse(text) as T);
}

async function botSessions(page: Page, sku: string): Promise<StoredSession[]> {
  return (await stored<StoredSession[]>(page, "varnel_sessions", [])).filter((s) => s.botSku === sku);
}

function sidebarButton(page: Page, name: string): Locator {
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });
}

/** Chooses the account of the balance pill starting with `pill`. */
async function useAccount(page: Page, pill: "Demo" | "Real"): Promise<void> {
  const button = page.locator(".topbar").getByRole("button", { name: new RegExp(`^${pill}`) });
  await button.click();
  await expect(button).toHaveAttribute("aria-pressed", "true");
}

/** From the Bots screen: sets up the named catalogue entry with a loss limit and starts it. */
async function startBot(page: Page, name: string, lossLimit: string, fields: Record<string, string> = {}): Promise<Locator> {
  await sidebarButton(page, "Bots").click();
  await page.getByRole("button", { name: `Set up ${name}` }).click();
  const form = page.getByTestId("bot-start-form");
  for (const [label, value] of Object.entries(fields)) await form.getByLabel(label, { exact: true }).fill(value);
  await form.getByLabel("Session loss limit ($)").fill(lossLimit);
  await form.getByRole("button", { name: "Start" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  const panel = page.getByTestId("bot-panel");
  await expect(panel).toHaveAttribute("data-state", /running|cooldown/);
  return panel;
}

function tradeRows(panel: Locator, live?: boolean): Locator {
  const rows = panel.getByRole("table", { name: "Bot trades" }).locator("tbody tr");
  return live === undefined ? rows : panel.getByRole("table", { name: "Bot trades" }).locator(`tbody tr[data-live='${live}']`);
}

/** Stops the bot from its panel and waits until every trade is closed and the journal step has run. */
async function stopAndSettle(page: Page, panel: Locator, sku: string): Promise<StoredSession> {
  await panel.getByRole("button", { name: "Stop" }).click();
  await expect(panel).toHaveAttribute("data-state", "stopped");
  await expect(tradeRows(panel, true)).toHaveCount(0, { timeout: 15_000 });
  await expect.poll(() => botSessions(page, sku), { timeout: JOURNAL_DELAY_MS + 10_000 }).toHaveLength(1);
  // Nothing more is journalled later.
  await page.waitForTimeout(JOURNAL_DELAY_MS + 500);
  const sessions = await botSessions(page, sku);
  expect(sessions).toHaveLength(1);
  return sessions[0] as StoredSession;
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("a demo-role user runs a Rebound Planner on the simulated market, stops it and finds it journalled", async ({ page }) => {
  const session = await apiLogin(page.request, "demo@varnel.local", "demo-pass-1");
  await apiAcceptTerms(page.request, session.token);
  await storeSignInBeforeLoad(page, session);
  await page.goto("/");
  await useAccount(page, "Demo");

  await sidebarButton(page, "Bots").click();
  await page.getByRole("button", { name: "Set up Rebound Planner" }).click();
  await expect(page.getByTestId("bot-account")).toContainText("simulated market");
  const panel = await startBot(page, "Rebound Planner", "5");
  await expect(tradeRows(panel).first()).toBeVisible({ timeout: 20_000 });
  await expect(panel.getByRole("table", { name: "Bot activity" })).toContainText("started on Boom 500");
  mkdirSync(OUTPUT, { recursive: true });
  await panel.screenshot({ path: join(OUTPUT, "bots-running.png"), animations: "disabled" });

  // The trade screen shows the bot with its line and controls.
  await sidebarButton(page, "Trade").click();
  const card = page.getByTestId("active-bot");
  await expect(card).toContainText("Rebound Planner");
  await expect(card.getByTestId("active-bot-line")).toContainText("Attached to Boom 500 · P/L");
  await card.getByRole("button", { name: "Details" }).click();

  const entry = await stopAndSettle(page, panel, "bot-rebound-planner");
  const trades = await tradeRows(panel).count();
  expect(entry).toMatchObject({ symbol: "Boom 500", trades, simulated: true });
  await expect(panel.getByRole("table", { name: "Bot activity" })).toContainText("Stopped by user");

  // The log exports as CSV through the host's save dialog.
  await panel.getByRole("button", { name: "Export CSV" }).click();
  await expect
    .poll(async () => (await savedFiles(page)).map((f) => f.suggested_name))
    .toEqual([expect.stringMatching(/^bot-activity-bot-rebound-planner-\d{8}-\d{6}\.csv$/)]);
  const [file] = await savedFiles(page);
  expect(file?.content).toContain("Stopped,info,Stopped by user");

  // A stopped bot leaves the trade screen once its trades are closed.
  await sidebarButton(page, "Trade").click();
  await expect(page.getByTestId("active-bot")).toHaveCount(0);
});

test("a virtual-account user runs a Drift Follower at the broker and stops it with nothing left open", async ({
  page,
  request,
}) => {
  await signInSeedUser(page);
  await page.goto("/");
  await useAccount(page, "Demo");
  const before = new Set((await brokerContracts(request)).map((c) => c.contract_id));

  await sidebarButton(page, "Bots").click();
  await page.getByRole("button", { name: "Set up Drift Follower" }).click();
  await expect(page.getByTestId("bot-account")).toContainText("Deriv demo account");
  const panel = await startBot(page, "Drift Follower", "10");
  // Boom spikes up, so "auto" sells with the drift.
  await expect(tradeRows(panel, true).first()).toContainText("Sell", { timeout: 20_000 });
  const bought = async () => (await brokerContracts(request)).filter((c) => !before.has(c.contract_id));
  await expect.poll(async () => (await bought()).length).toBeGreaterThan(0);

  const entry = await stopAndSettle(page, panel, "bot-drift-follower");
  const contracts = await bought();
  expect(
    contracts.filter((c) => c.open).map((c) => c.contract_id),
    "contracts left open",
  ).toEqual([]);
  expect(entry.trades).toBe(contracts.length);
  expect(entry.simulated).not.toBe(true);
  const rows = await tradeRows(panel).allTextContents();
  for (const c of contracts) expect(rows.some((r) => r.startsWith(`#${c.contract_id}`))).toBe(true);
});

for (const run of [
  { name: "Loss Shield", sku: "bot-loss-shield", user: "seed", line: "Watching your manual sessions today." },
  { name: "Setup Hunter", sku: "bot-setup-hunter", user: "demo", line: "Watching 4 symbol(s) · P/L" },
] as const) {
  test(`a ${run.user === "demo" ? "demo-role" : "virtual-account"} user starts a ${run.name}, watches it and stops it`, async ({
    page,
  }) => {
    if (run.user === "demo") {
      const session = await apiLogin(page.request, "demo@varnel.local", "demo-pass-1");
      await apiAcceptTerms(page.request, session.token);
      await storeSignInBeforeLoad(page, session);
    } else {
      await signInSeedUser(page);
    }
    await page.goto("/");
    await useAccount(page, "Demo");
    const panel = await startBot(page, run.name, "5");
    await sidebarButton(page, "Trade").click();
    const card = page.getByTestId("active-bot");
    await expect(card.getByTestId("active-bot-line")).toContainText(run.line);
    await card.getByRole("button", { name: "Stop" }).click();
    await expect(card).toHaveCount(0);
    await sidebarButton(page, "Bots").click();
    await expect(panel).toHaveAttribute("data-state", "stopped");
    await expect(panel.getByRole("table", { name: "Bot activity" })).toContainText("Stopped from Trade screen");
    // A bot that never traded journals nothing.
    await page.waitForTimeout(JOURNAL_DELAY_MS + 500);
    expect(await botSessions(page, run.sku)).toEqual([]);
  });
}

test("the real account asks for the real-money confirmation before a bot starts", async ({ page }) => {
  await signInSeedUser(page);
  await page.goto("/");
  await useAccount(page, "Real");
  await sidebarButton(page, "Bots").click();
  await page.getByRole("button", { name: "Set up Loss Shield" }).click();
  await expect(page.getByTestId("bot-account")).toContainText("REAL");
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, "bots-catalogue.png"), animations: "disabled", fullPage: true });
  await page.getByTestId("bot-start-form").getByRole("button", { name: "Start" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm real-money bot" });
  await expect(dialog).toBeVisible();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(page.getByTestId("bot-panel")).toHaveCount(0);
});

// ---- a bot whose page dies with a trade open ----

/** The page's process crashes: everything in memory is gone, local storage stays. */
async function crash(program: Program): Promise<void> {
  await crashPage(program);
  await program.context.close().catch(() => {});
}

test.describe("a bot killed with a trade open", () => {
  // A lost or doubled contract seen once is a finding, not a flake.
  test.describe.configure({ retries: 0 });

  test("comes back paused with its trade, and Stop closes it with one journal entry", async ({ request }) => {
    test.setTimeout(120_000);
    const profile = mkdtempSync(join(tmpdir(), "varnel-bot-kill-"));
    const before = new Set((await brokerContracts(request)).map((c) => c.contract_id));
    let program: Program | null = null;
    try {
      program = await launch(profile);
      await firstStart(request, program);
      await program.page.goto("/");
      await useAccount(program.page, "Demo");

      // The broker refuses a stop loss above the stake; a far take profit keeps the trade open.
      let panel = await startBot(program.page, "Rebound Planner", "10", { "Stop loss": "0.9", "Take profit": "5" });
      await expect(tradeRows(panel, true).first()).toBeVisible({ timeout: 20_000 });
      const openBefore = await tradeRows(panel, true).allTextContents();
      await crash(program);
      program = null;

      program = await restart(profile);
      await program.page.goto("/");
      // The run is taken up on the login it trades on.
      await useAccount(program.page, "Demo");
      await sidebarButton(program.page, "Bots").click();
      panel = program.page.getByTestId("bot-panel");
      await expect(panel).toHaveAttribute("data-state", "paused", { timeout: 20_000 });
      const bought = async () => (await brokerContracts(request)).filter((c) => !before.has(c.contract_id));
      // Every contract the bot bought is in view again, the ones still open at the broker as open.
      for (const c of await bought()) {
        await expect(tradeRows(panel).filter({ hasText: `#${c.contract_id}` })).toHaveCount(1);
      }
      expect(openBefore.length).toBeGreaterThan(0);
      // The trade open at the kill is still open at the broker and shown as open, not lost or closed.
      const openId = /^#(\d+)/.exec(openBefore[0] ?? "")?.[1] ?? "";
      expect((await bought()).find((c) => String(c.contract_id) === openId)?.open).toBe(true);
      await expect(tradeRows(panel, true).filter({ hasText: `#${openId}` })).toHaveCount(1);
      // The trade screen shows the paused bot too.
      await sidebarButton(program.page, "Trade").click();
      await expect(program.page.getByTestId("active-bot-state")).toHaveText("paused");
      await sidebarButton(program.page, "Bots").click();

      const entry = await stopAndSettle(program.page, panel, "bot-rebound-planner");
      const contracts = await bought();
      expect(contracts.length, "the bot bought something").toBeGreaterThan(0);
      expect(
        contracts.filter((c) => c.open).map((c) => c.contract_id),
        "contracts left open",
      ).toEqual([]);
      expect(entry.trades, "the journal entry counts each contract once").toBe(contracts.length);
      const history = await stored<StoredTrade[]>(program.page, "varnel_trade_history", []);
      for (const c of contracts) {
        expect(history.filter((t) => t.id === String(c.contract_id)).length, `contract ${c.contract_id} in the history`).toBe(1);
      }
      const all = await stored<StoredSession[]>(program.page, "varnel_sessions", []);
      expect(new Set(all.map((s) => s.sessionId)).size, "each session journalled once").toBe(all.length);
    } finally {
      if (program) await crash(program).catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    }
  });
});
