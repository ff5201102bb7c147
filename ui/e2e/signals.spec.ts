import { expect, test, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { SEED_USER, SERVER, signInSeedUser } from "./fixtures";
import { hostDoubleInitScript, openedUrls } from "./hostDouble";

// Signals in Chromium against the real Varnel server: subscribing to a signal robot hands the
// Telegram link to the host's opener; the local server's outbox stands in for Telegram, and the
// development call that plays the user's Start in Telegram confirms the subscription, which the
// screen picks up by its 3 s check and keeps after a restart.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");

interface OutboxMessage {
  channel: string;
  to: string;
  subject: string;
  body: string;
}

async function outbox(page: Page, to: string): Promise<OutboxMessage[]> {
  const answer = await page.request.get(`${SERVER}/dev/outbox?to=${encodeURIComponent(to)}`);
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { messages: OutboxMessage[] }).messages;
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("subscribing to a signal robot goes through Telegram and shows the subscription", async ({ page }) => {
  await signInSeedUser(page);
  await page.goto("/");
  await page.getByRole("navigation", { name: "Main navigation" }).locator("[data-nav='signals']").click();
  await expect(page.getByRole("heading", { name: "My Signals" })).toBeVisible();

  const cards = page.getByRole("article");
  // The seeded robots in catalogue order; an operator may have listed more (the console's tests do),
  // but never the three bots that trade without a signal feed.
  const seeded = ["Setup Hunter", "Boom Sentinel", "Crash Sentinel", "Trend Follower"];
  await expect(cards.first()).toBeVisible();
  await expect
    .poll(async () =>
      (await cards.evaluateAll((all) => all.map((a) => a.getAttribute("aria-label") ?? ""))).filter((n) => seeded.includes(n)),
    )
    .toEqual(seeded);
  for (const name of ["Rebound Planner", "Drift Follower", "Loss Shield"]) {
    await expect(page.getByRole("article", { name, exact: true })).toHaveCount(0);
  }
  await expect(cards.first()).toContainText("6 signals per day");

  // The first robot not yet subscribed (a retry of this test finds the first one done).
  const card = cards.filter({ has: page.getByRole("button", { name: "Subscribe to Telegram signals" }) }).first();
  const name = (await card.getAttribute("aria-label")) ?? "";
  const linksBefore = (await outbox(page, SEED_USER.email)).filter((m) => m.subject === "Telegram subscription link");
  await card.getByRole("button", { name: "Subscribe to Telegram signals" }).click();
  const robot = page.getByRole("article", { name, exact: true });
  await expect(robot.getByRole("button", { name: "Waiting for Telegram…" })).toBeDisabled();

  // The link went to the host's opener, and it is the one Telegram "received".
  const links = (await outbox(page, SEED_USER.email)).filter((m) => m.subject === "Telegram subscription link");
  expect(links).toHaveLength(linksBefore.length + 1);
  const link = links.at(-1)?.body ?? "";
  expect(link).toMatch(/^https:\/\/t\.me\/\w+\?start=[0-9a-f]+$/);
  await expect.poll(async () => (await openedUrls(page)).map((o) => o.url)).toContain(link);
  expect((await openedUrls(page)).find((o) => o.url === link)?.command).toBe("open_external_url");

  // The user presses Start in Telegram.
  const start = await page.request.post(`${SERVER}/dev/telegram/start`, {
    data: { token: new URL(link).searchParams.get("start") },
  });
  expect(start.ok(), await start.text()).toBe(true);
  await expect(robot.getByRole("button", { name: "Subscribed to signals ✓" })).toBeDisabled({ timeout: 10_000 });

  mkdirSync(OUTPUT, { recursive: true });
  await page.locator(".signals-page").screenshot({ path: join(OUTPUT, "signals.png") });

  // The server's list keeps it across a restart.
  await page.reload();
  await page.getByRole("navigation", { name: "Main navigation" }).locator("[data-nav='signals']").click();
  await expect(
    page.getByRole("article", { name, exact: true }).getByRole("button", { name: "Subscribed to signals ✓" }),
  ).toBeVisible();
});
