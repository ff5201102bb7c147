// The editable fields of the console's settings page: what each save button sends, the check it
// makes first, and how fields are filled from the server's answer. Each save button owns exactly
// one field, so a save refreshes that field alone and edits elsewhere on the page survive it.

import type { AdminSettingsAnswer, SettingsUpdate } from "../vendor/apiTypesAdmin";

export type SettingField = "whatsapp" | "video" | "terms" | "privacy" | "repo" | "rateLimit";
export type SettingFields = Record<SettingField, string>;

export const SETTING_FIELDS: readonly SettingField[] = ["whatsapp", "video", "terms", "privacy", "repo", "rateLimit"];

export const REPO_FORMAT_MESSAGE = 'GitHub repo must be in "owner/repo" format';
export const RATE_LIMIT_MESSAGE = "Setup Hunter rate limit must be between 0 and 100";
export const SAVE_FAILED = "Save failed";

/** Asked before new terms go out: they bring the acceptance screen back for everyone. */
export const TERMS_CONFIRM =
  "Save the new Terms and Conditions? Every user will be asked to accept the terms again on their next sign-in.";

const REPO = /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+$/;

export const EMPTY_FIELDS: SettingFields = { whatsapp: "", video: "", terms: "", privacy: "", repo: "", rateLimit: "" };

/** The server's value of one field, as the field shows it. */
export function fieldFromAnswer(answer: AdminSettingsAnswer, field: SettingField): string {
  switch (field) {
    case "whatsapp":
      return answer.settings.whatsapp_url ?? "";
    case "video":
      return answer.settings.dashboard_video_url ?? "";
    case "terms":
      return answer.documents.terms.content ?? "";
    case "privacy":
      return answer.documents.privacy.content ?? "";
    case "repo":
      return answer.settings.github_repo ?? "";
    case "rateLimit":
      return String(answer.settings.setup_hunter_rate_limit_per_hour ?? 0);
  }
}

/** `current` with only the named fields taken from the answer. */
export function refill(current: SettingFields, answer: AdminSettingsAnswer, fields: Iterable<SettingField>): SettingFields {
  const next = { ...current };
  for (const field of fields) next[field] = fieldFromAnswer(answer, field);
  return next;
}

/** The rate limit read as the platform's integer parser reads it: leading digits count, the rest is ignored. */
export function readRateLimit(text: string): number | null {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) || n < 0 || n > 100 ? null : n;
}

export type SavePlan = { update: SettingsUpdate } | { refused: string };

/** What saving one field sends, or why it is refused before anything is sent. */
export function planSave(field: SettingField, text: string): SavePlan {
  switch (field) {
    case "whatsapp":
      return { update: { whatsapp_url: text.trim() } };
    case "video":
      return { update: { dashboard_video_url: text.trim() } };
    case "terms":
      return text.trim() === "" ? { refused: "Terms content cannot be blank" } : { update: { terms_content: text } };
    case "privacy":
      return text.trim() === "" ? { refused: "Privacy content cannot be blank" } : { update: { privacy_content: text } };
    case "repo": {
      const repo = text.trim();
      return REPO.test(repo) ? { update: { github_repo: repo } } : { refused: REPO_FORMAT_MESSAGE };
    }
    case "rateLimit": {
      const limit = readRateLimit(text);
      return limit === null ? { refused: RATE_LIMIT_MESSAGE } : { update: { setup_hunter_rate_limit_per_hour: limit } };
    }
  }
}
