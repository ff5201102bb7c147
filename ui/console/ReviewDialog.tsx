// A review opened from the reviews page: read in full with its photo, reply publicly, and approve or
// reject it while it is pending. Every successful action hands back to the page, which reloads its
// list and closes the dialog.

import { useState } from "react";
import { StarRating } from "../reviews/StarRating";
import type { AdminReview } from "../vendor/apiTypesAdmin";
import { reviewImageUrl } from "../vendor/serverApi";
import { ConsoleDialog, ErrorLine, StateBadge } from "./ConsoleParts";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { formatServerTime } from "./consoleFormat";
import { DIALOG_ACTION_FAILED, hasReply, isNotPending } from "./reviewModeration";

type DialogAction = "reply" | "approve" | "reject";

export function ReviewDialog({
  review,
  onClose,
  onChanged,
  onStale,
}: {
  review: AdminReview;
  onClose: () => void;
  /** After a successful action. */
  onChanged: () => void;
  /** After the server refused a decision because the review is no longer pending. */
  onStale: () => void;
}) {
  const { api } = useConsoleDeps();
  const [reply, setReply] = useState(review.admin_reply ?? "");
  const [running, setRunning] = useState<DialogAction | null>(null);
  const [error, setError] = useState<string | null>(null);

  const run = async (action: DialogAction, call: () => Promise<unknown>) => {
    setRunning(action);
    setError(null);
    try {
      await call();
      setRunning(null);
      onChanged();
    } catch (failure) {
      setRunning(null);
      setError(failureText(failure, DIALOG_ACTION_FAILED));
      if (isNotPending(failure)) onStale();
    }
  };

  const trimmed = reply.trim();
  const replyLabel = running === "reply" ? "Saving…" : hasReply(review) ? "Update reply" : "Send reply";

  return (
    <ConsoleDialog label={`Review by ${review.name}`} onClose={onClose}>
      <div className="review-dialog">
        <div className="review-dialog-head">
          <div>
            <div className="review-dialog-name">{review.name}</div>
            <div className="console-muted">
              {review.email} · {review.country_name || "Unknown"} · {formatServerTime(review.created_at)}
            </div>
          </div>
          <button type="button" className="btn btn-ghost btn-sm" aria-label="Close" onClick={onClose}>
            <i className="ti ti-x" aria-hidden="true" />
          </button>
        </div>
        <StarRating value={review.rating} size={20} />
        <div className="review-dialog-body">{review.body}</div>
        {review.image_path && (
          <img className="review-dialog-photo" src={reviewImageUrl(review.image_path)} alt={`Photo from ${review.name}`} />
        )}
        <hr className="review-dialog-rule" />
        <label className="review-dialog-reply">
          <span>Your reply {review.admin_reply_by ? `(as ${review.admin_reply_by})` : ""}</span>
          <textarea
            className="input review-dialog-text"
            rows={3}
            placeholder="Reply to this review…"
            value={reply}
            onChange={(e) => setReply(e.target.value)}
          />
        </label>
        {review.admin_reply_at && <div className="console-muted">Last replied {formatServerTime(review.admin_reply_at)}</div>}
        <div>
          <button
            type="button"
            className="btn btn-primary btn-sm"
            disabled={running !== null || trimmed === ""}
            onClick={() => void run("reply", () => api.adminReviewReply(review.id, trimmed))}
          >
            <i className="ti ti-send" aria-hidden="true" /> {replyLabel}
          </button>
        </div>
        <ErrorLine text={error} />
        {review.status === "pending" ? (
          <div className="review-dialog-decide">
            <button
              type="button"
              className="btn btn-buy"
              disabled={running !== null}
              onClick={() => void run("approve", () => api.adminReviewApprove(review.id))}
            >
              <i className="ti ti-check" aria-hidden="true" /> Approve
            </button>
            <button
              type="button"
              className="btn btn-sell"
              disabled={running !== null}
              onClick={() => void run("reject", () => api.adminReviewReject(review.id))}
            >
              <i className="ti ti-x" aria-hidden="true" /> Reject
            </button>
          </div>
        ) : (
          <div className="console-muted">
            This review is <StateBadge value={review.status} good="approved" />
          </div>
        )}
      </div>
    </ConsoleDialog>
  );
}
