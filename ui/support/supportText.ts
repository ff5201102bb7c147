// Texts and small rules of the support screen, free of React: previews, quotes, times, senders,
// the swipe-to-reply distances and which incoming message of a conversation is the newest.

import type { ServerTime, SupportMessage } from "../vendor/apiTypes";

export const PREVIEW_CHARS = 40;
export const QUOTE_CHARS = 60;
/** A swipe follows the finger this far at most, and selects the reply from this far on. */
export const SWIPE_MAX_PX = 70;
export const SWIPE_REPLY_PX = 50;
export const QUOTE_HIGHLIGHT_MS = 1200;

export function cut(text: string, chars: number): string {
  return text.length > chars ? `${text.slice(0, chars)}…` : text;
}

export function previewText(preview: string | null | undefined): string {
  return preview ? cut(preview, PREVIEW_CHARS) : "No messages yet";
}

export function senderName(direction: SupportMessage["direction"]): string {
  return direction === "out" ? "You" : "Support";
}

/** The server's UTC text ("2026-03-01 09:30:00") as a moment, or null when unreadable. */
export function serverTimeMs(text: ServerTime): number | null {
  const ms = Date.parse(`${String(text).replace(" ", "T")}Z`);
  return Number.isNaN(ms) ? null : ms;
}

export function localTimeText(text: ServerTime, locale?: string): string {
  const ms = serverTimeMs(text);
  if (ms === null) return "";
  return new Date(ms).toLocaleString(locale, { dateStyle: "short", timeStyle: "short" });
}

/** How far a bubble follows a finger that has moved `dx` pixels (only to the right). */
export function swipeOffset(dx: number): number {
  return Math.min(SWIPE_MAX_PX, Math.max(0, dx));
}

export function swipeSelectsReply(dx: number): boolean {
  return swipeOffset(dx) >= SWIPE_REPLY_PX;
}

/** The id of the newest support message of a conversation, 0 when it has none. */
export function newestIncomingId(messages: readonly SupportMessage[], conversationId: number | null): number {
  let newest = 0;
  for (const m of messages) if (m.conversation_id === conversationId && m.direction === "in" && m.id > newest) newest = m.id;
  return newest;
}

/** The newest message id of all, 0 when there are none: it changes when anything arrives. */
export function newestId(messages: readonly SupportMessage[]): number {
  let newest = 0;
  for (const m of messages) if (m.id > newest) newest = m.id;
  return newest;
}
