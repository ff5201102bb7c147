import { expect, test, type APIRequestContext, type Locator, type Page } from "@playwright/test";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BROKER } from "./fixtures";
import { crashPage, firstStart, launch, restart, type Program } from "./program";

// The program killed at many moments of a batch's and a session's life, and started again on the
// same profile: in-memory state is gone, local storage stays, as after a crash. After the restore
// and once everything still open is closed, the broker's record of the account is the truth: every
// contract it bought is in the trade history exactly once with the broker's final profit, and the
// finished sessions count each contract once.
//
// `VARNEL_KILL_POINTS` sets how many kill points run (the list below, repeated); the default keeps
// the suite short.

const ACCOUNT = "VRTC200001";
const POINTS = Math.max(1, Number(process.env.VARNEL_KILL_POINTS ?? 20) || 20);
const JOURNAL_DELAY_MS = 1500;
const POINT_TIMEOUT_MS = 90_000;
/** How late each render of a program restarted "on a busy machine" comes. */
const BUSY_RENDER_LAG_MS = 150;
const KILL_MODE = process.env.VARNEL_KILL_MODE === "browser" ? "browser" : "page";
const RESULTS = join("e2e", "output", "kill-results.jsonl");

interface BrokerContract {
  contract_id: number;
  symbol: string;
  open: boolean;
  profit: number;
}

interface StoredTrade {
  id: string;
  pl: number;
}

interface StoredSession {
  sessionId: string;
  trades: number;
  result: number;
}

// ---- the broker's side ----

async function control(request: APIRequestContext, path: string, body: Record<string, unknown> = {}): Promise<void> {
  const res = await request.post(`${BROKER}/control/${path}`, { data: body });
  expect(res.ok(), `control ${path}: ${res.status()}`).toBe(true);
}

async function brokerContracts(request: APIRequestContext): Promise<BrokerContract[]> {
  const res = await request.get(`${BROKER}/control/state`);
  expect(res.ok()).toBe(true);
  const state = (await res.json()) as { accounts: { loginid: string; contracts?: BrokerContract[] }[] };
  const account = state.accounts.find((a) => a.loginid === ACCOUNT);
  expect(account?.contracts, "the simulator lists the account's contracts").toBeDefined();
  return account?.contracts ?? [];
}

// ---- the program: a browser on a profile of its own, killed like a crashing process ----

interface Proc {
  pid: number;
  ppid: number;
  args: string[];
}

function processes(): Proc[] {
  const list: Proc[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const args = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      list.push({ pid: Number(entry), ppid, args });
    } catch {
      // Gone meanwhile.
    }
  }
  return list;
}

/** The browser running on `profile` (found by its own profile folder) and every process under it. */
function processTree(profile: string): { browser: number | null; renderers: number[]; all: number[] } {
  const list = processes();
  const main = list.find((p) => p.args.includes(`--user-data-dir=${profile}`) && !p.args.some((a) => a.startsWith("--type=")));
  if (!main) return { browser: null, renderers: [], all: [] };
  const tree = new Set([main.pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const p of list) {
      if (!tree.has(p.pid) && tree.has(p.ppid)) {
        tree.add(p.pid);
        grown = true;
      }
    }
  }
  const renderers = list.filter((p) => tree.has(p.pid) && p.args.includes("--type=renderer")).map((p) => p.pid);
  return { browser: main.pid, renderers, all: [...tree] };
}

function sigkill(pids: number[]): void {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
}

/**
 * Kills the program as a crash would. By default the page's process dies (SIGKILL, or a crash
 * through the debugging protocol when its process cannot be told apart): everything in
 * memory is lost, and the browser, which holds local storage, then shuts down and keeps what the
 * page had written. With VARNEL_KILL_MODE=browser the browser itself gets SIGKILL: Chromium writes
 * local storage to disk in batches, so that also loses the writes of the last few seconds.
 */
async function kill(program: Program, profile: string): Promise<void> {
  const { browser, renderers } = processTree(profile);
  expect(browser, "the browser runs").not.toBeNull();
  if (KILL_MODE === "browser") {
    const closed = new Promise<void>((resolve) => program.context.once("close", () => resolve()));
    const deadline = Date.now() + 10_000;
    for (let left = processTree(profile).all; left.length > 0 && Date.now() < deadline; left = processTree(profile).all) {
      sigkill(left);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(processTree(profile).all, "the browser is gone").toEqual([]);
    await Promise.race([closed, new Promise((resolve) => setTimeout(resolve, 5_000))]);
  } else if (renderers.length > 0) {
    sigkill(renderers);
  } else {
    // Renderers forked by the zygote are not always found by their command line: the page then
    // crashes its own process through the debugging protocol.
    await crashPage(program);
  }
  await program.context.close().catch(() => {});
}

// ---- the trade screen ----

async function openTradeScreen(page: Page): Promise<Locator> {
  await page.goto("/");
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Trade", exact: true }).click();
  const demo = page.locator(".topbar").getByRole("button", { name: /^Demo/ });
  await demo.click();
  await expect(demo).toHaveAttribute("aria-pressed", "true");
  const card = page.getByTestId("place-trades");
  await expect(card).toBeVisible();
  await expect(page.getByTestId("preview-price")).not.toHaveText("—");
  return card;
}

/** Places a batch of five Buy trades on Boom 500 with the suggested session amounts, or the given target. */
async function placeBatch(page: Page, card: Locator, target?: string): Promise<void> {
  await card.getByRole("button", { name: "0.25", exact: true }).click();
  await card.getByRole("button", { name: "0.10", exact: true }).click();
  await expect(card.getByLabel("Stop when loss reaches ($)")).not.toHaveValue("");
  if (target !== undefined) await card.getByLabel("Stop when profit reaches ($)").fill(target);
  await card.getByRole("button", { name: "Buy ×5" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
}

async function stored<T>(page: Page, key: string, fallback: T): Promise<T> {
  const text = await page.evaluate((k) => localStorage.getItem(k), key);
  return text === null ? fallback : (JSON.parse(text) as T);
}

/** The contract ids of the stored running session of the account, or null without one. */
async function runningIds(page: Page): Promise<string[] | null> {
  const all = await stored<Record<string, { contractIds: string[] }>>(page, "varnel_active_sessions", {});
  const entry = Object.entries(all).find(([key]) => key.endsWith(`@${ACCOUNT}`));
  return entry ? entry[1].contractIds : null;
}

async function until(what: string, probe: () => Promise<boolean>, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await probe())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** What the program and the broker hold, for a point that does not finish. */
async function picture(page: Page, request: APIRequestContext, before: ReadonlySet<number>): Promise<string> {
  const records = await page
    .evaluate(() => localStorage.getItem("varnel_active_sessions"))
    .catch((e: unknown) => `unreadable: ${String(e)}`);
  const rows = await page
    .locator(".trade-list-row")
    .count()
    .catch(() => -1);
  const live = await page
    .locator(".trade-list-row[data-live='true']")
    .count()
    .catch(() => -1);
  const contracts = await brokerContracts(request).catch(() => []);
  const open = contracts.filter((c) => c.open && !before.has(c.contract_id)).map((c) => c.contract_id);
  return `stored running sessions ${records}; trade list ${rows} rows, ${live} live; open at the broker ${JSON.stringify(open)}`;
}

/**
 * After a restart: lets the restore run, closes what is still open with "Close all", and waits
 * until no session is stored as running and the journal step has run. It gives up before the
 * point's own time-out, saying what the program and the broker hold.
 */
async function settle(page: Page, request: APIRequestContext, before: ReadonlySet<number>, pointDeadline: number): Promise<void> {
  const deadline = Math.min(Date.now() + 40_000, pointDeadline);
  try {
    await openTradeScreen(page);
  } catch (error) {
    throw new Error(`the trade screen did not open: ${await picture(page, request, before)}`, { cause: error });
  }
  const live = page.locator(".trade-list-row[data-live='true']");
  const closeAll = page.getByTestId("trade-list").getByRole("button", { name: "Close all" });
  let lastClose = 0;
  for (;;) {
    const running = await runningIds(page);
    const liveCount = await live.count();
    if (running === null && liveCount === 0) break;
    if (Date.now() > deadline) throw new Error(`the restored session never finished: ${await picture(page, request, before)}`);
    if (liveCount > 0 && Date.now() - lastClose > 3_000 && (await closeAll.isEnabled().catch(() => false))) {
      await closeAll.click().catch(() => {});
      lastClose = Date.now();
    }
    await page.waitForTimeout(200);
  }
  await page.waitForTimeout(JOURNAL_DELAY_MS);
}

// ---- kill points ----

interface Scenario {
  name: string;
  /** Runs from the trade screen until the moment of the kill. */
  reach(page: Page, card: Locator, request: APIRequestContext, boughtSoFar: () => Promise<number>): Promise<void>;
  /** A second kill right after the first restore. */
  killAgain?: boolean;
  /** The program is restarted on a busy machine: its renders come late. */
  busy?: boolean;
}

const whilePlacing = (answered: number): Scenario => ({
  name: answered === 0 ? "while placing, the first buy made but not answered" : `while placing, after ${answered} buys answered`,
  async reach(page, card, request, boughtSoFar) {
    // Slow answers spread the batch over a few seconds; the kill comes when the stored session
    // shows `answered` contracts, with the next buy on its way. The first point waits until the
    // broker has made the first contract, whose answer is still held back.
    await control(request, "delay", { ms: 400 });
    await placeBatch(page, card);
    if (answered === 0) await until("the first contract at the broker", async () => (await boughtSoFar()) >= 1);
    else await until(`${answered} stored contracts`, async () => ((await runningIds(page))?.length ?? -1) >= answered);
  },
});

const SCENARIOS: Scenario[] = [
  ...[0, 1, 2, 3, 4].map(whilePlacing),
  {
    name: "while open, profits moving",
    async reach(page, card) {
      await placeBatch(page, card);
      await expect(page.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
      await page.waitForTimeout(1_000);
    },
  },
  {
    name: "while closing, before any sell answered",
    async reach(page, card, request) {
      await placeBatch(page, card);
      await expect(page.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
      await control(request, "stall");
      await page.getByTestId("trade-list").getByRole("button", { name: "Close all" }).click();
      await page.waitForTimeout(300);
    },
  },
  {
    name: "while closing, between sells",
    async reach(page, card, request) {
      await placeBatch(page, card);
      await expect(page.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
      await control(request, "delay", { ms: 300 });
      await page.getByTestId("trade-list").getByRole("button", { name: "Close all" }).click();
      await until("a first sold trade", async () => (await stored<StoredTrade[]>(page, "varnel_trade_history", [])).length >= 1);
    },
  },
  {
    name: "after the sells, before the journal step",
    async reach(page, card) {
      await placeBatch(page, card);
      await expect(page.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
      await page.getByTestId("trade-list").getByRole("button", { name: "Close all" }).click();
      await until("five sold trades", async () => (await stored<StoredTrade[]>(page, "varnel_trade_history", [])).length >= 5);
    },
  },
  {
    name: "right after the session target closed it",
    async reach(page, card, request) {
      await placeBatch(page, card, "0.50");
      // A spike of the market itself can reach so small a target before the whole batch is live:
      // then the target has closed the session already, which is the point to reach.
      const sold = async () => (await stored<StoredTrade[]>(page, "varnel_trade_history", [])).length >= 1;
      const live = page.locator(".trade-list-row[data-live='true']");
      await until("the batch live, or closed by its target", async () => (await sold()) || (await live.count()) === 5);
      if (!(await sold())) await control(request, "spike", { symbol: "BOOM500" });
      await until("a first sold trade", sold);
    },
  },
  {
    name: "twice: while open, and again right after the restore",
    killAgain: true,
    async reach(page, card) {
      await placeBatch(page, card);
      await expect(page.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
      await page.waitForTimeout(500);
    },
  },
  {
    // The account switch after the restart (the program starts on the real account) opens a new
    // socket; rendered late, its short gap is never shown as offline, yet the trades must show.
    name: "while open, restarted on a busy machine",
    busy: true,
    async reach(page, card) {
      await placeBatch(page, card);
      await expect(page.locator(".trade-list-row[data-live='true']")).toHaveCount(5);
      await page.waitForTimeout(500);
    },
  },
];

// ---- the runs ----

interface PointResult {
  point: number;
  bought: number;
  lost: number;
  duplicated: number;
}

// Figures go to a file: a failed point restarts the worker, and the summary counts every point.
test.afterAll(() => {
  const lines = existsSync(RESULTS) ? readFileSync(RESULTS, "utf8").split("\n").filter(Boolean) : [];
  const results = lines.map((l) => JSON.parse(l) as PointResult);
  const totals = {
    points: results.length,
    contracts: results.reduce((n, r) => n + r.bought, 0),
    lost: results.reduce((n, r) => n + r.lost, 0),
    duplicated: results.reduce((n, r) => n + r.duplicated, 0),
  };
  const runs = Math.ceil(totals.points / SCENARIOS.length);
  console.log(
    `kill points (${KILL_MODE} killed): ${totals.points} (${SCENARIOS.length} kinds × ${runs} runs), contracts ${totals.contracts}, lost ${totals.lost}, duplicated ${totals.duplicated}`,
  );
});

// A lost or doubled contract seen once is a finding, not a flake: never retried.
test.describe.configure({ retries: 0 });

for (let n = 0; n < POINTS; n += 1) {
  const scenario = SCENARIOS[n % SCENARIOS.length] as Scenario;
  test(`kill ${n + 1}: ${scenario.name}`, async ({ request }) => {
    test.setTimeout(POINT_TIMEOUT_MS);
    const pointDeadline = Date.now() + POINT_TIMEOUT_MS - 5_000;
    if (n === 0) rmSync(RESULTS, { force: true });
    const profile = mkdtempSync(join(tmpdir(), "varnel-kill-"));
    const before = new Set((await brokerContracts(request)).map((c) => c.contract_id));
    let program: Program | null = null;
    try {
      mkdirSync(join("e2e", "output"), { recursive: true });
      program = await launch(profile);
      await firstStart(request, program);
      if (KILL_MODE === "browser") {
        // The sign-in must be on disk before the first kill, as after any earlier run of the program.
        await openTradeScreen(program.page);
        await program.context.close();
        program = await restart(profile);
      }
      const card = await openTradeScreen(program.page);
      const boughtSoFar = async (): Promise<number> =>
        (await brokerContracts(request)).filter((c) => !before.has(c.contract_id)).length;
      await scenario.reach(program.page, card, request, boughtSoFar);
      await kill(program, profile);
      program = null;
      await control(request, "delay", { ms: 0 });
      await control(request, "release");
      await control(request, "delay", { ms: 0 });

      const renderLag = scenario.busy ? BUSY_RENDER_LAG_MS : 0;
      program = await restart(profile, renderLag);
      if (scenario.killAgain) {
        await openTradeScreen(program.page);
        await expect(program.page.locator(".trade-list-row").first()).toBeVisible({ timeout: 15_000 });
        await kill(program, profile);
        program = await restart(profile, renderLag);
      }
      await settle(program.page, request, before, pointDeadline);

      const bought = (await brokerContracts(request)).filter((c) => !before.has(c.contract_id));
      const history = await stored<StoredTrade[]>(program.page, "varnel_trade_history", []);
      const sessions = await stored<StoredSession[]>(program.page, "varnel_sessions", []);
      const lost = bought.filter((c) => !history.some((t) => t.id === String(c.contract_id)));
      const duplicated = bought.filter((c) => history.filter((t) => t.id === String(c.contract_id)).length > 1);
      const result: PointResult = { point: n + 1, bought: bought.length, lost: lost.length, duplicated: duplicated.length };
      appendFileSync(RESULTS, `${JSON.stringify(result)}\n`);
      console.log(
        `kill ${n + 1} (${scenario.name}): bought ${bought.length}, lost ${lost.length}, duplicated ${duplicated.length}`,
      );

      expect(bought.length, "the batch bought something").toBeGreaterThan(0);
      expect(
        lost.map((c) => c.contract_id),
        "contracts missing from the trade history",
      ).toEqual([]);
      expect(
        duplicated.map((c) => c.contract_id),
        "contracts twice in the trade history",
      ).toEqual([]);
      expect(
        bought.filter((c) => c.open).map((c) => c.contract_id),
        "contracts left open",
      ).toEqual([]);
      expect(history.map((t) => t.id).sort(), "no trade in the history the broker never had").toEqual(
        bought.map((c) => String(c.contract_id)).sort(),
      );
      for (const c of bought) {
        const record = history.find((t) => t.id === String(c.contract_id));
        expect(Math.round((record?.pl ?? Number.NaN) * 100), `profit of ${c.contract_id}`).toBe(Math.round(c.profit * 100));
      }
      expect(new Set(sessions.map((s) => s.sessionId)).size, "each session journalled once").toBe(sessions.length);
      expect(
        sessions.reduce((sum, s) => sum + s.trades, 0),
        "the sessions count each contract once",
      ).toBe(bought.length);
    } finally {
      if (program) await kill(program, profile).catch(() => {});
      await control(request, "release").catch(() => {});
      await control(request, "delay", { ms: 0 }).catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    }
  });
}
