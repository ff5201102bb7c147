// The console's reviews page: the reviews of one moderation state at a time, quick approve and
// reject on the pending tab, and a dialog to read, reply to and decide any review.

import { useState } from "react";
import { StarRating } from "../reviews/StarRating";
import type { ReviewStatus } from "../vendor/apiTypes";
import type { AdminReview } from "../vendor/apiTypesAdmin";
import { reviewImageUrl } from "../vendor/serverApi";
import { EmptyRow, ErrorLine, LOADING_TEXT } from "./ConsoleParts";
import { useConsoleDeps } from "./consoleDeps";
import { formatServerTime } from "./consoleFormat";
import { ReviewDialog } from "./ReviewDialog";
import { authorLine, hasReply, isNotPending, QUICK_ACTION_FAILED, REVIEW_TABS } from "./reviewModeration";
import { useReviewQueue } from "./useReviewQueue";
import "./reviewsPage.css";

export function ReviewsPage() {
  const { api } = useConsoleDeps();
  const [tab, setTab] = useState<ReviewStatus>("pending");
  const { reviews, error: loadError, reload } = useReviewQueue(tab);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<number | null>(null);
  const [open, setOpen] = useState<AdminReview | null>(null);

  const decide = async (review: AdminReview, approve: boolean) => {
    setBusyId(review.id);
    setActionError(null);
    try {
      await (approve ? api.adminReviewApprove(review.id) : api.adminReviewReject(review.id));
      reload();
      setOpen(null);
    } catch (failure) {
      if (isNotPending(failure)) {
        setActionError(failure.message);
        reload();
      } else {
        setActionError(QUICK_ACTION_FAILED);
      }
    } finally {
      setBusyId(null);
    }
  };

  const changeTab = (status: ReviewStatus) => {
    setTab(status);
    setActionError(null);
  };

  const pending = tab === "pending";
  const columns = pending ? 6 : 5;

  return (
    <section className="card console-reviews" aria-labelledby="console-reviews-title">
      <div className="console-head">
        <h2 id="console-reviews-title" className="card-title">
          Reviews
        </h2>
        <div className="review-tabs">
          {REVIEW_TABS.map((t) => (
            <button
              key={t.status}
              type="button"
              className={`review-tab${t.status === tab ? " review-tab-selected" : ""}`}
              aria-pressed={t.status === tab}
              onClick={() => changeTab(t.status)}
            >
              {t.label}
            </button>
          ))}
        </div>
      </div>
      <ErrorLine text={actionError ?? loadError} />
      <div className="console-table-wrap">
        <table className="console-table" aria-label="Reviews">
          <thead>
            <tr>
              <th>User</th>
              <th>Rating</th>
              <th>Review</th>
              <th>Photo</th>
              <th>Submitted</th>
              {pending && <th aria-label="Actions" />}
            </tr>
          </thead>
          <tbody>
            {reviews === null ? (
              <EmptyRow columns={columns}>{loadError === null ? LOADING_TEXT : ""}</EmptyRow>
            ) : reviews.length === 0 ? (
              <EmptyRow columns={columns}>No {tab} reviews</EmptyRow>
            ) : (
              reviews.map((review) => (
                <ReviewRow
                  key={review.id}
                  review={review}
                  quickActions={pending}
                  busy={busyId === review.id}
                  onOpen={() => setOpen(review)}
                  onDecide={(approve) => void decide(review, approve)}
                />
              ))
            )}
          </tbody>
        </table>
      </div>
      {open !== null && (
        <ReviewDialog
          key={open.id}
          review={open}
          onClose={() => setOpen(null)}
          onChanged={() => {
            reload();
            setOpen(null);
          }}
          onStale={reload}
        />
      )}
    </section>
  );
}

function ReviewRow({
  review,
  quickActions,
  busy,
  onOpen,
  onDecide,
}: {
  review: AdminReview;
  quickActions: boolean;
  busy: boolean;
  onOpen: () => void;
  onDecide: (approve: boolean) => void;
}) {
  return (
    <tr className="console-row" onClick={onOpen}>
      <td>
        <div className="review-author">{review.name}</div>
        <div className="console-muted">{authorLine(review)}</div>
      </td>
      <td>
        <StarRating value={review.rating} size={14} />
      </td>
      <td>
        <div className="review-cell">
          <span className="review-line">{review.body}</span>
          {hasReply(review) && <i className="ti ti-message-check review-replied" title="Replied" aria-label="Replied" />}
        </div>
      </td>
      <td>
        {review.image_path && (
          <img className="review-thumb" src={reviewImageUrl(review.image_path)} alt={`Photo from ${review.name}`} />
        )}
      </td>
      <td>{formatServerTime(review.created_at)}</td>
      {quickActions && (
        <td className="review-quick" onClick={(e) => e.stopPropagation()}>
          <button
            type="button"
            className="btn btn-sm review-approve"
            aria-label="Approve"
            title="Approve"
            disabled={busy}
            onClick={() => onDecide(true)}
          >
            <i className="ti ti-check" aria-hidden="true" />
          </button>
          <button
            type="button"
            className="btn btn-sm review-reject"
            aria-label="Reject"
            title="Reject"
            disabled={busy}
            onClick={() => onDecide(false)}
          >
            <i className="ti ti-x" aria-hidden="true" />
          </button>
        </td>
      )}
    </tr>
  );
}
