import { expect, test, type Locator, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { SERVER, signInSeedUser, type Session } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

// The reviews screen in Chromium against the real Varnel server: a review with a photo is written,
// waits for moderation, is approved with a reply on the server's development endpoint, and then
// shows publicly with its photo, which the server stored without the position written into it.

const OUTPUT = join(dirname(fileURLToPath(import.meta.url)), "output");

// A 24 × 24 PNG whose text chunk holds a position, as a phone app might write it.
const GEOTAGGED_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAAAHXRFWHRMb2NhdGlvbgBHUFMgNTEuNTA3NE4gMC4xMjc4V+49qQ0AAAAlSURBVHicY/i/SeU/LTHDqAWjFoxaMGrBqAWjFoxaMGrB0LAAADb3XVtBCUDYAAAAAElFTkSuQmCC",
  "base64",
);

interface MyReview {
  id: number;
  status: string;
  image_path?: string;
}

function sidebarButton(page: Page, name: string): Locator {
  return page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });
}

async function myReview(page: Page, session: Session): Promise<MyReview | null> {
  const answer = await page.request.get(`${SERVER}/api/reviews/mine`, { headers: { Authorization: `Bearer ${session.token}` } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { review: MyReview | null }).review;
}

async function moderate(page: Page, id: number, status: string, reply?: string): Promise<void> {
  const answer = await page.request.post(`${SERVER}/dev/reviews/moderate`, { data: { id, status, ...(reply ? { reply } : {}) } });
  expect(answer.ok(), await answer.text()).toBe(true);
}

test.beforeEach(async ({ page }) => {
  await page.addInitScript(hostDoubleInitScript());
});

test("a review with a photo is moderated and then shows publicly with its photo", async ({ page }) => {
  mkdirSync(OUTPUT, { recursive: true });
  const session = await signInSeedUser(page);
  // A review left by an earlier attempt of this run is turned down, so a new one may be written.
  const earlier = await myReview(page, session);
  if (earlier !== null && earlier.status !== "rejected") await moderate(page, earlier.id, "rejected");

  await page.goto("/");
  await sidebarButton(page, "Reviews").click();
  await expect(page.getByRole("main").getByRole("heading", { name: "Reviews", exact: true })).toBeVisible();
  const rewrite = page.getByRole("button", { name: "Write a new review" });
  const form = page.getByRole("region", { name: "Write a review" });
  await expect(form.or(rewrite)).toBeVisible();
  if (await rewrite.isVisible()) await rewrite.click();

  // A photo over 5 MB is refused on the spot; nothing goes to the server.
  const submits: string[] = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/reviews/submit")) submits.push(request.method());
  });
  const picker = form.getByLabel("Photo file");
  await picker.setInputFiles({ name: "huge.png", mimeType: "image/png", buffer: Buffer.alloc(5 * 1024 * 1024 + 1) });
  await expect(form.getByRole("alert")).toHaveText("The photo must be 5 MB or smaller");

  await form.getByRole("radio", { name: "5 stars" }).click();
  await form.getByRole("textbox", { name: "Your review" }).fill("Clean charts and quick fills.\nWorth it.");
  await picker.setInputFiles({ name: "IMG_0042.png", mimeType: "image/png", buffer: GEOTAGGED_PNG });
  await expect(form.getByRole("img", { name: "Chosen photo" })).toBeVisible();
  await form.getByRole("button", { name: "Submit review" }).click();
  await expect(page.getByTestId("review-status")).toHaveText("Your review is awaiting admin approval.");
  expect(submits).toEqual(["POST"]);

  // Stored under the server's own name, served as a PNG that the browser may not re-type, and
  // without the text chunk that held the position.
  const mine = await myReview(page, session);
  expect(mine?.status).toBe("pending");
  const imagePath = mine?.image_path ?? "";
  expect(imagePath).toMatch(/^[0-9a-f]{32}\.png$/);
  const photo = await page.request.get(`${SERVER}/uploads/reviews/${imagePath}`);
  expect(photo.status()).toBe(200);
  expect(photo.headers()["content-type"]).toBe("image/png");
  expect(photo.headers()["x-content-type-options"]).toBe("nosniff");
  const stored = await photo.body();
  expect(stored.subarray(0, 8)).toEqual(GEOTAGGED_PNG.subarray(0, 8));
  expect(stored.includes("GPS")).toBe(false);
  expect(stored.includes("tEXt")).toBe(false);
  expect(stored.length).toBeLessThan(GEOTAGGED_PNG.length);

  // Not public while pending.
  const theirs = page.getByRole("article", { name: `Review by ${session.user.name}` });
  await expect(theirs).toHaveCount(0);

  await moderate(page, mine?.id ?? 0, "approved", "Thanks for the photo!");
  // Opening the screen again loads at once instead of at the next 20-second refresh.
  await sidebarButton(page, "Dashboard").click();
  await sidebarButton(page, "Reviews").click();
  await expect(page.getByTestId("review-status")).toHaveText("Your review is live.");
  await expect(theirs).toBeVisible();
  await expect(theirs).toContainText("Clean charts and quick fills.");
  await expect(theirs).toContainText("Reply from Varnel team");
  await expect(theirs).toContainText("Thanks for the photo!");
  const shown = theirs.getByRole("img", { name: `Photo from ${session.user.name}` });
  await expect(shown).toBeVisible();
  await expect.poll(() => shown.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(24);
  await page.screenshot({ path: join(OUTPUT, "reviews.png"), fullPage: true });
});
