// Which catalogue entries are signal robots: bots, except the three that trade without a signal
// feed.

import type { CatalogueEntry } from "../vendor/apiTypes";

export const NO_FEED_SKUS: ReadonlySet<string> = new Set(["bot-rebound-planner", "bot-drift-follower", "bot-loss-shield"]);

export function signalRobots(entries: readonly CatalogueEntry[]): CatalogueEntry[] {
  return entries.filter((e) => e.type === "bot" && !NO_FEED_SKUS.has(e.sku));
}

/** The subscribe control's waiting for the Telegram step: one check every 3 s, 30 checks at most. */
export const SUBSCRIBE_POLL_MS = 3000;
export const SUBSCRIBE_POLL_ATTEMPTS = 30;
