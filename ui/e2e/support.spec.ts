import { expect, test, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { SERVER, signInSeedUser, type Session } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// Support chat in Chromium against the real Varnel server: the user opens a conversation and
// writes; support's answers, written through the server's development desk, arrive by the 5 s poll
// with the unread badge and the receive sound while the user is elsewhere, and are read at once
// while the conversation is open.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");
const POLL_WAIT = { timeout: 15_000 };

/** Records every sound the page plays (by file name) instead of playing it. */
function soundRecorder(): void {
  const played: string[] = [];
  (window as unknown as { __varnelPlayed: string[] }).__varnelPlayed = played;
  HTMLMediaElement.prototype.play = function play(this: HTMLMediaElement) {
    played.push(this.src.split("/").pop() ?? this.src);
    return Promise.resolve();
  };
}

async function played(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __varnelPlayed?: string[] }).__varnelPlayed ?? []);
}

async function conversationId(page: Page, session: Session, title: string): Promise<number> {
  const answer = await page.request.get(`${SERVER}/api/support/conversations`, {
    headers: { Authorization: `Bearer ${session.token}` },
  });
  expect(answer.ok()).toBe(true);
  const { conversations } = (await answer.json()) as { conversations: { id: number; title: string }[] };
  const found = conversations.find((c) => c.title === title);
  if (found === undefined) throw new Error(`no conversation "${title}"`);
  return found.id;
}

async function supportReplies(page: Page, conversation: number, body: string): Promise<void> {
  const answer = await page.request.post(`${SERVER}/dev/support/reply`, { data: { conversation_id: conversation, body } });
  expect(answer.ok(), await answer.text()).toBe(true);
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
  await page.addInitScript(soundRecorder);
});

test("support's answer arrives by poll with the unread badge and the sound, and is read in the open thread", async ({ page }) => {
  const session = await signInSeedUser(page);
  await page.goto("/");
  const nav = page.getByRole("navigation", { name: "Main navigation" });
  const supportNav = nav.locator("[data-nav='support']");
  await supportNav.click();

  // A new conversation, and the first message in it.
  const title = `Deposit question ${Date.now()}`;
  await page.getByRole("button", { name: "New conversation" }).click();
  await page.getByRole("textbox", { name: "Conversation title" }).fill(title);
  await page.keyboard.press("Enter");
  const chat = page.getByRole("region", { name: "Chat" });
  await expect(chat.getByRole("heading", { name: title })).toBeVisible();
  await chat.getByRole("textbox", { name: "Message" }).fill("My deposit has not arrived yet.");
  await page.keyboard.press("Enter");
  const thread = chat.getByRole("log", { name: "Messages" });
  await expect(thread.getByText("My deposit has not arrived yet.")).toBeVisible();
  await expect(thread.getByRole("img", { name: "Delivered" })).toBeVisible();
  await expect.poll(() => played(page)).toEqual(["send.wav"]);

  // Support answers while the user looks at the dashboard.
  const id = await conversationId(page, session, title);
  await nav.locator("[data-nav='dashboard']").click();
  await supportReplies(page, id, "We are checking it now.");
  await expect(supportNav.locator(".nav-badge")).toHaveText("1", POLL_WAIT);
  await expect.poll(() => played(page)).toEqual(["send.wav", "receive.wav"]);

  // Opening the conversation reads it: the badge goes.
  await supportNav.click();
  await page.getByRole("button", { name: new RegExp(`^${title}`) }).click();
  await expect(thread.getByText("We are checking it now.")).toBeVisible();
  await expect(supportNav.locator(".nav-badge")).toHaveCount(0, POLL_WAIT);

  // An answer arriving in the open conversation is read at once.
  await supportReplies(page, id, "It has arrived - please check your balance.");
  await expect(thread.getByText("It has arrived - please check your balance.")).toBeVisible(POLL_WAIT);
  await expect.poll(() => played(page)).toEqual(["send.wav", "receive.wav", "receive.wav"]);
  await expect(supportNav.locator(".nav-badge")).toHaveCount(0, POLL_WAIT);
  await expect(page.getByRole("button", { name: new RegExp(`^${title}`) }).locator(".nav-badge")).toHaveCount(0);

  // A reply to support's answer carries the quote.
  await thread.getByText("It has arrived - please check your balance.").hover();
  await thread.getByRole("button", { name: "Reply" }).last().click();
  await expect(chat.getByLabel("Replying to")).toContainText("Support");
  await chat.getByRole("textbox", { name: "Message" }).fill("Thank you!");
  await page.keyboard.press("Enter");
  await expect(thread.getByRole("button", { name: /^Support.*It has arrived/ })).toBeVisible();

  mkdirSync(OUTPUT, { recursive: true });
  await page.locator(".support-page").screenshot({ path: join(OUTPUT, "support.png") });
});

test("with sounds muted, neither sending nor an answer plays anything", async ({ page }) => {
  const session = await signInSeedUser(page);
  await page.addInitScript(() => localStorage.setItem("varnel_sound_mute", "1"));
  await page.goto("/");
  const nav = page.getByRole("navigation", { name: "Main navigation" });
  await nav.locator("[data-nav='support']").click();
  const title = `Muted ${Date.now()}`;
  await page.getByRole("button", { name: "New conversation" }).click();
  await page.getByRole("textbox", { name: "Conversation title" }).fill(title);
  await page.keyboard.press("Enter");
  const chat = page.getByRole("region", { name: "Chat" });
  await chat.getByRole("textbox", { name: "Message" }).fill("Quiet please.");
  await page.keyboard.press("Enter");
  await expect(chat.getByText("Quiet please.")).toBeVisible();

  await nav.locator("[data-nav='dashboard']").click();
  await supportReplies(page, await conversationId(page, session, title), "Of course.");
  await expect(nav.locator("[data-nav='support'] .nav-badge")).toHaveText("1", POLL_WAIT);
  expect(await played(page)).toEqual([]);
});
