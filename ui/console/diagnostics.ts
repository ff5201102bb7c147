// How the settings page reads the answers of its two diagnostics.

import type { TestEmailAnswer, WebhookResult } from "../vendor/apiTypesAdmin";

export const REQUEST_FAILED = "Request failed";

export type WebhookOutcome = "registered" | "not-configured" | "failed";

/**
 * A bot without a token on the server is not a failed registration: nothing was tried. The server
 * says so with `configured: false` (older servers only in the description).
 */
export function webhookOutcome(result: WebhookResult): WebhookOutcome {
  if (result.set_ok) return "registered";
  if (result.configured === false) return "not-configured";
  if (/^not configured\b/i.test(result.set_description.trim())) return "not-configured";
  return "failed";
}

/** The line above the attempts: success, or the failure exactly as the server reported it. */
export function emailOutcome(answer: TestEmailAnswer): { sent: boolean; text: string } {
  if (answer.sent) return { sent: true, text: "Sent successfully - check the inbox." };
  return { sent: false, text: answer.error || "Failed on every port tried." };
}
