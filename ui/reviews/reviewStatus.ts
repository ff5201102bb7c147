// How the state of the user's own review is shown.
import type { ReviewStatus } from "../vendor/apiTypes";

export interface StatusLine {
  icon: string;
  colour: string;
  text: string;
}

export const STATUS_LINES: Record<ReviewStatus, StatusLine> = {
  pending: { icon: "ti-clock", colour: "var(--amber)", text: "Your review is awaiting admin approval." },
  approved: { icon: "ti-circle-check", colour: "var(--buy)", text: "Your review is live." },
  rejected: {
    icon: "ti-circle-x",
    colour: "var(--sell)",
    text: "Your review wasn't approved - you can submit a new one below.",
  },
};

/** The author's avatar: the first two letters of the name in capitals. */
export function authorInitials(name: string): string {
  return Array.from(name.trim()).slice(0, 2).join("").toUpperCase();
}
