// Asks the Varnel server for a newer version on mount and every 24 hours. Failures are ignored; a
// notice dismissed in this run stays hidden until the application starts again.

import { useCallback, useEffect, useRef, useState } from "react";
import { APP_VERSION_TEXT } from "../config";
import { checkForUpdate, currentPlatform, type PlatformSource, type UpdateAnswer, type UpdateCheck } from "./updateSource";

export const UPDATE_CHECK_INTERVAL_MS = 24 * 60 * 60 * 1000;
export const UPDATE_DISMISSED_KEY = "varnel_update_dismissed_session";

export interface OfferedUpdate {
  version: string;
  downloadUrl: string | null;
}

export interface UpdateCheckState {
  /** The update to show, or null when none is offered or it was dismissed. */
  update: OfferedUpdate | null;
  dismiss: () => void;
}

function readDismissed(): boolean {
  try {
    return sessionStorage.getItem(UPDATE_DISMISSED_KEY) === "1";
  } catch {
    return false;
  }
}

function nonEmpty(text: unknown): string | null {
  return typeof text === "string" && text.trim() !== "" ? text : null;
}

export function offeredFrom(answer: UpdateAnswer | null | undefined): OfferedUpdate | null {
  const version = nonEmpty(answer?.version);
  if (version === null) return null;
  return { version, downloadUrl: nonEmpty(answer?.download_url) ?? nonEmpty(answer?.release_url) };
}

async function platformName(source: PlatformSource): Promise<string> {
  try {
    const name = await source();
    return nonEmpty(name) ?? "unknown";
  } catch {
    return "unknown";
  }
}

export function useUpdateCheck(
  check: UpdateCheck = checkForUpdate,
  platform: PlatformSource = currentPlatform,
): UpdateCheckState {
  const [offered, setOffered] = useState<OfferedUpdate | null>(null);
  const [dismissed, setDismissed] = useState<boolean>(readDismissed);
  // The schedule starts once on mount; later renders may pass new function objects.
  const sources = useRef({ check, platform });
  sources.current = { check, platform };

  useEffect(() => {
    let alive = true;
    const run = async () => {
      try {
        const { check: ask, platform: where } = sources.current;
        const answer = await ask(APP_VERSION_TEXT, await platformName(where));
        const next = offeredFrom(answer);
        if (alive && next !== null) setOffered(next);
      } catch {
        // The next check comes in 24 hours.
      }
    };
    void run();
    const timer = setInterval(() => void run(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  const dismiss = useCallback(() => {
    try {
      sessionStorage.setItem(UPDATE_DISMISSED_KEY, "1");
    } catch {
      // Without session storage the notice stays hidden for the life of this page only.
    }
    setDismissed(true);
  }, []);

  return { update: dismissed ? null : offered, dismiss };
}
