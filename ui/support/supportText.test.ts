import type { SupportMessage } from "../vendor/apiTypes";
import { newestIncomingId, previewText, serverTimeMs, swipeOffset, swipeSelectsReply } from "./supportText";

describe("support texts", () => {
  it.each([
    ["", "No messages yet"],
    ["a".repeat(40), "a".repeat(40)],
    ["a".repeat(41), `${"a".repeat(40)}…`],
  ])("previews %j as %j", (preview, shown) => {
    expect(previewText(preview)).toBe(shown);
  });

  it.each([
    ["2026-03-01 09:30:00", Date.UTC(2026, 2, 1, 9, 30, 0)],
    ["2026-12-31 23:59:59", Date.UTC(2026, 11, 31, 23, 59, 59)],
    ["not a time", null],
  ])("reads the server time %j as UTC", (text, ms) => {
    expect(serverTimeMs(text)).toBe(ms);
  });

  it.each([
    [-20, 0, false],
    [49, 49, false],
    [50, 50, true],
    [71, 70, true],
  ])("a swipe of %i px moves the bubble %i px and selects: %s", (dx, offset, selects) => {
    expect(swipeOffset(dx)).toBe(offset);
    expect(swipeSelectsReply(dx)).toBe(selects);
  });

  it("finds the newest support message of one conversation", () => {
    const m = (id: number, conversation_id: number, direction: "in" | "out"): SupportMessage => ({
      id,
      conversation_id,
      direction,
      body: "",
      created_at: "2026-03-01 09:30:00",
    });
    const messages = [m(3, 1, "in"), m(9, 2, "in"), m(7, 1, "out"), m(5, 1, "in")];
    expect(newestIncomingId(messages, 1)).toBe(5);
    expect(newestIncomingId(messages, 4)).toBe(0);
    expect(newestIncomingId(messages, null)).toBe(0);
  });
});
