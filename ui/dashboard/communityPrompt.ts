// When the invitation to the community channel may open over the dashboard: never again after
// "Don't show this again", otherwise not before the time stored when it was last closed.

export const COMMUNITY_PROMPT_KEY = "varnel_tg_nudge";
export const NEVER = "never";
/** A closed prompt stays away for three days. */
export const COMMUNITY_PROMPT_SNOOZE_MS = 3 * 86_400_000;

function read(storage: Storage): string | null {
  try {
    return storage.getItem(COMMUNITY_PROMPT_KEY);
  } catch {
    return null;
  }
}

function write(storage: Storage, value: string): void {
  try {
    storage.setItem(COMMUNITY_PROMPT_KEY, value);
  } catch {
    // Storage refused: the prompt is hidden for this run all the same.
  }
}

export function shouldShowCommunityPrompt(now: number = Date.now(), storage: Storage = localStorage): boolean {
  const stored = read(storage);
  if (stored === NEVER) return false;
  if (stored === null || !/^\d+$/.test(stored.trim())) return true;
  return now >= Number(stored);
}

/** Closed for now: asked again once three days have passed. */
export function snoozeCommunityPrompt(now: number = Date.now(), storage: Storage = localStorage): void {
  write(storage, String(now + COMMUNITY_PROMPT_SNOOZE_MS));
}

export function neverShowCommunityPrompt(storage: Storage = localStorage): void {
  write(storage, NEVER);
}
