// Finishing a pending broker login from the "varnel://deriv-callback" deep link.

import type { NoticeFn } from "./sessionTypes";
import { errorMessage } from "./accounts";
import { callbackMatchesPending } from "./login";
import { reportLoginProgress } from "./loginProgress";

export const DEEP_LINK_FAILED_MESSAGE = "Deriv sign-in failed. Please try again.";

export function signedInText(name: string | null | undefined): string {
  return `Signed in as ${name !== undefined && name !== null && name !== "" ? name : "you"}`;
}

export interface CallbackDeps {
  /** Exchanges the callback for a token set and opens the session. */
  adopt(url: string): Promise<unknown>;
  toast: NoticeFn;
  userName: string | null;
}

/**
 * Links that answer no pending login, or carry another state, are dropped without a word, as any
 * other foreign link. A real answer always ends in a toast and tells the login card.
 */
export function completeFromCallback(url: string, deps: CallbackDeps): Promise<void> {
  if (!callbackMatchesPending(url)) return Promise.resolve();
  reportLoginProgress({ phase: "completing" });
  return deps.adopt(url).then(
    () => {
      reportLoginProgress({ phase: "done" });
      deps.toast(signedInText(deps.userName), "good");
    },
    (error: unknown) => {
      const message = errorMessage(error, DEEP_LINK_FAILED_MESSAGE);
      reportLoginProgress({ phase: "failed", message });
      deps.toast(message, "bad");
    },
  );
}
