import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { consolePage, newUser, openConsole } from "./console";
import { apiLogin, SERVER, storeSignInBeforeLoad, type Session } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The console's reviews and settings pages in Chromium against the real Varnel server: a user's
// review is answered and approved by the operator and then shows on the user's own reviews screen;
// on the settings page a save keeps the edits waiting in other cards, new terms are not published
// when the operator cancels, and the diagnostics show what this server really answers.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");

// A 24 × 24 PNG.
const PHOTO = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAAAHXRFWHRMb2NhdGlvbgBHUFMgNTEuNTA3NE4gMC4xMjc4V+49qQ0AAAAlSURBVHicY/i/SeU/LTHDqAWjFoxaMGrBqAWjFoxaMGrB0LAAADb3XVtBCUDYAAAAAElFTkSuQmCC",
  "base64",
);

function bearer(session: Session) {
  return { Authorization: `Bearer ${session.token}` };
}

async function submitReview(request: APIRequestContext, session: Session, body: string): Promise<void> {
  const answer = await request.post(`${SERVER}/api/reviews/submit`, {
    headers: bearer(session),
    multipart: { rating: "4", body, image: { name: "desk.png", mimeType: "image/png", buffer: PHOTO } },
  });
  expect(answer.ok(), await answer.text()).toBe(true);
}

async function getJson<T>(request: APIRequestContext, session: Session, path: string): Promise<T> {
  const answer = await request.get(`${SERVER}${path}`, { headers: bearer(session) });
  expect(answer.ok(), await answer.text()).toBe(true);
  return (await answer.json()) as T;
}

function card(page: Page, title: string) {
  return page.getByRole("region", { name: title });
}

test.beforeEach(async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  await page.addInitScript(hostDoubleInitScript());
});

test("the operator replies to and approves a user's review, which the user then sees live with the reply", async ({
  page,
  browser,
}) => {
  // A demo-role user reaches the application without a broker account of their own.
  const user = await newUser(page.request, `reviewer${Date.now() % 1_000_000}`, "demo");
  await submitReview(page.request, user, "Clear charts.\nThe journal saves me hours.");

  const operator = await openConsole(page);
  const { count } = await getJson<{ count: number }>(page.request, operator, "/api/admin/reviews/pending_count");
  expect(count).toBeGreaterThanOrEqual(1);
  const nav = page.getByRole("navigation", { name: "Admin navigation" });
  await expect(nav.locator(".nav-badge")).toHaveText(String(count));

  await consolePage(page, "Reviews");
  await expect(nav.locator(".nav-badge")).toHaveCount(0);
  const row = page.getByRole("table", { name: "Reviews" }).getByRole("row").filter({ hasText: user.user.email });
  await expect(row).toContainText("Clear charts.");
  await expect(row.getByRole("img", { name: `Photo from ${user.user.name}` })).toBeVisible();

  await row.click();
  const dialog = page.getByRole("dialog", { name: `Review by ${user.user.name}` });
  await expect(dialog).toContainText("The journal saves me hours.");
  await dialog.getByRole("textbox", { name: "Your reply" }).fill("  Thank you - glad the journal helps!  ");
  await dialog.getByRole("button", { name: "Send reply" }).click();
  // A reply is followed by the list, not by the dialog.
  await expect(dialog).toHaveCount(0);
  await expect(row.getByTitle("Replied")).toBeVisible();

  await row.click();
  await expect(dialog.getByRole("textbox", { name: "Your reply (as Varnel team)" })).toHaveValue(
    "Thank you - glad the journal helps!",
  );
  await expect(dialog.getByRole("button", { name: "Update reply" })).toBeVisible();
  await expect(dialog.getByText(/^Last replied /)).toBeVisible();
  await page.screenshot({ path: join(OUTPUT, "console-review-dialog.png") });
  await dialog.getByRole("button", { name: "Approve" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(row).toHaveCount(0);

  await page.getByRole("button", { name: "Approved", exact: true }).click();
  await expect(row).toContainText("Clear charts.");
  await row.click();
  await expect(dialog).toContainText("This review is approved");
  await page.keyboard.press("Escape");
  await page.screenshot({ path: join(OUTPUT, "console-reviews.png"), fullPage: true });

  // The user, in a window of their own.
  const context = await browser.newContext();
  try {
    const theirs = await context.newPage();
    await theirs.addInitScript(hostDoubleInitScript());
    // Signed in afresh, so the stored account carries the role set after registration.
    await storeSignInBeforeLoad(theirs, await apiLogin(theirs.request, user.user.email, user.password));
    await theirs.goto("/");
    await theirs
      .getByRole("navigation", { name: "Main navigation" })
      .getByRole("button", { name: "Reviews", exact: true })
      .click();
    await expect(theirs.getByTestId("review-status")).toHaveText("Your review is live.");
    const published = theirs.getByRole("article", { name: `Review by ${user.user.name}` });
    await expect(published).toContainText("Clear charts.");
    await expect(published).toContainText("Reply from Varnel team");
    await expect(published).toContainText("Thank you - glad the journal helps!");
    await expect(published.getByRole("img", { name: `Photo from ${user.user.name}` })).toBeVisible();
  } finally {
    await context.close();
  }
});

test("a settings save keeps the other cards' edits, cancelled terms publish nothing, and the diagnostics say what the server did", async ({
  page,
}) => {
  const operator = await openConsole(page);
  type Settings = { settings: { whatsapp_url: string; dashboard_video_url: string }; documents: { terms: { version: number } } };
  const before = await getJson<Settings>(page.request, operator, "/api/admin/settings");
  const termsBefore = await getJson<{ version: number }>(page.request, operator, "/api/documents?key=terms");
  const updates: string[] = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/admin/settings/update")) updates.push(request.postData() ?? "");
  });

  try {
    await consolePage(page, "Settings");
    const whatsapp = card(page, "Support contacts").getByRole("textbox", { name: "WhatsApp link" });
    const video = card(page, "Dashboard video").getByRole("textbox", { name: "Video URL" });
    await expect(whatsapp).toHaveValue(before.settings.whatsapp_url);
    await whatsapp.fill("  https://wa.me/15550001111  ");
    await video.fill("https://youtu.be/not-saved-yet");
    await card(page, "Support contacts").getByRole("button", { name: "Save" }).click();
    // The saved card shows what the server kept; the other card keeps what was typed.
    await expect(whatsapp).toHaveValue("https://wa.me/15550001111");
    await expect(card(page, "Recent admin activity").getByRole("row").nth(1)).toContainText("settings_update");
    await expect(video).toHaveValue("https://youtu.be/not-saved-yet");
    const after = await getJson<Settings>(page.request, operator, "/api/admin/settings");
    expect(after.settings).toMatchObject({
      whatsapp_url: "https://wa.me/15550001111",
      dashboard_video_url: before.settings.dashboard_video_url,
    });
    expect(updates).toEqual([JSON.stringify({ whatsapp_url: "https://wa.me/15550001111" })]);

    // New terms are announced first; cancelling sends nothing and the version in force stays.
    const terms = card(page, "Legal documents").getByRole("textbox", { name: "Terms and Conditions" });
    await terms.fill(`${await terms.inputValue()}\nA clause that must not be published.`);
    const asked = new Promise<string>((resolve) => {
      page.once("dialog", (dialog) => {
        resolve(dialog.message());
        void dialog.dismiss();
      });
    });
    await card(page, "Legal documents").getByRole("button", { name: "Save Terms" }).click();
    expect(await asked).toContain("Every user will be asked to accept the terms again");
    await expect(card(page, "Legal documents")).toContainText(`(currently v${termsBefore.version})`);
    expect(updates).toHaveLength(1);
    expect((await getJson<{ version: number }>(page.request, operator, "/api/documents?key=terms")).version).toBe(
      termsBefore.version,
    );

    // This server has no mail relay and no Telegram bot tokens, and the page says so.
    const email = card(page, "Email diagnostics");
    await expect(email.getByRole("textbox", { name: "Test email address" })).toHaveValue("admin@varnel.local");
    await email.getByRole("button", { name: "Send test email" }).click();
    await expect(email.getByRole("status")).toHaveText(/E-mail is not configured on this server/);
    const webhooks = card(page, "Telegram webhooks");
    await webhooks.getByRole("button", { name: "Register webhooks" }).click();
    const support = webhooks.getByRole("group", { name: "Support chat bot" });
    await expect(support.getByRole("status")).toHaveText(/^\s*Not configured: /);
    await expect(support).not.toContainText("Registration failed.");
    await expect(support).not.toContainText("Webhook registered.");

    const updatesCard = card(page, "Updates");
    await updatesCard.getByRole("button", { name: "Clear releases cache" }).click();
    await expect(updatesCard.getByRole("button", { name: "Cache cleared ✓" })).toBeVisible();
    await page.screenshot({ path: join(OUTPUT, "console-settings.png"), fullPage: true });
  } finally {
    // Later tests see the settings this run started with.
    const restored = await page.request.post(`${SERVER}/api/admin/settings/update`, {
      headers: bearer(operator),
      data: { whatsapp_url: before.settings.whatsapp_url },
    });
    expect(restored.ok(), await restored.text()).toBe(true);
  }
});
