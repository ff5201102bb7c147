// Words and rules of review moderation shared by the reviews page and its dialog.

import type { ReviewStatus } from "../vendor/apiTypes";
import type { AdminReview } from "../vendor/apiTypesAdmin";
import { ApiError } from "../vendor/apiError";

export const REVIEW_TABS: { status: ReviewStatus; label: string }[] = [
  { status: "pending", label: "Pending" },
  { status: "approved", label: "Approved" },
  { status: "rejected", label: "Rejected" },
];

export const QUICK_ACTION_FAILED = "Action failed - try again.";
export const DIALOG_ACTION_FAILED = "Action failed";

/** "<email> · <country>", the country "Unknown" when the author gave none. */
export function authorLine(review: AdminReview): string {
  return `${review.email} · ${review.country_name || "Unknown"}`;
}

export function hasReply(review: AdminReview): boolean {
  return typeof review.admin_reply === "string" && review.admin_reply !== "";
}

/**
 * Whether a failed approve or reject means the review was no longer pending (decided meanwhile,
 * elsewhere): the server's own message says so better than a generic one, and the list is stale.
 */
export function isNotPending(error: unknown): error is ApiError {
  return error instanceof ApiError && error.status === 409;
}
