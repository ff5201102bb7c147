import {
  COMMUNITY_PROMPT_KEY,
  COMMUNITY_PROMPT_SNOOZE_MS,
  neverShowCommunityPrompt,
  shouldShowCommunityPrompt,
  snoozeCommunityPrompt,
} from "./communityPrompt";

const NOW = 1_750_000_000_000;

describe("shouldShowCommunityPrompt", () => {
  it.each<[string, string | null, boolean]>([
    ["absent", null, true],
    ["never", "never", false],
    ["a time still ahead", String(NOW + 1), false],
    ["the time reached", String(NOW), true],
    ["a time passed", String(NOW - 1), true],
    ["an unreadable value", "soon", true],
  ])("with %s stored: %s", (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(COMMUNITY_PROMPT_KEY, stored);
    expect(shouldShowCommunityPrompt(NOW, localStorage)).toBe(expected);
  });

  it("after closing, asks again only once three days have passed", () => {
    snoozeCommunityPrompt(NOW, localStorage);
    expect(localStorage.getItem(COMMUNITY_PROMPT_KEY)).toBe(String(NOW + 3 * 86_400_000));
    expect(shouldShowCommunityPrompt(NOW + COMMUNITY_PROMPT_SNOOZE_MS - 1, localStorage)).toBe(false);
    expect(shouldShowCommunityPrompt(NOW + COMMUNITY_PROMPT_SNOOZE_MS, localStorage)).toBe(true);
  });

  it('after "Don\'t show this again", never asks again', () => {
    neverShowCommunityPrompt(localStorage);
    expect(localStorage.getItem(COMMUNITY_PROMPT_KEY)).toBe("never");
    expect(shouldShowCommunityPrompt(NOW + 365 * 86_400_000, localStorage)).toBe(false);
  });
});
