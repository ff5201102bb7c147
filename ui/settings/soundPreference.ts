// The support-chat sounds switch. The support context owns the setting and hands `setMuted` to the
// shell's view of it; until a provider does, the page keeps the same stored key itself so the
// choice is not lost.
import { useCallback, useState } from "react";
import { useShellSupport } from "../shell/shellSeams";
import { MUTE_KEY } from "../support/supportStore";

/** The one stored setting, shared with the support context. */
export const SOUND_MUTE_KEY = MUTE_KEY;

export function readStoredMute(storage: Storage): boolean {
  try {
    return storage.getItem(SOUND_MUTE_KEY) === "1";
  } catch {
    return false;
  }
}

export function useSoundMute(storage: Storage = localStorage): [boolean, (muted: boolean) => void] {
  const support = useShellSupport();
  const [ownMuted, setOwnMuted] = useState(() => readStoredMute(storage));
  const setOwn = useCallback(
    (muted: boolean) => {
      setOwnMuted(muted);
      try {
        storage.setItem(SOUND_MUTE_KEY, muted ? "1" : "0");
      } catch {
        // Storage full or unavailable: the choice still applies for this run.
      }
    },
    [storage],
  );
  if (support.setMuted !== undefined) return [support.muted, support.setMuted];
  return [ownMuted, setOwn];
}
