// The review cards: the user's own review with its moderation state, and a public review.
import type { Review } from "../vendor/apiTypes";
import { parseServerTime } from "../shell/format";
import { STATUS_LINES, authorInitials } from "./reviewStatus";
import { useReviewsDeps } from "./reviewsDeps";
import { StarRating } from "./StarRating";

function localDate(text: string): string {
  const ms = parseServerTime(text);
  return ms === null ? text : new Date(ms).toLocaleDateString();
}

export function StaffReply({ review }: { review: Review }) {
  if (!review.admin_reply) return null;
  return (
    <div className="review-reply">
      <div className="review-reply-by">Reply from {review.admin_reply_by || "Varnel team"}</div>
      <div className="review-body">{review.admin_reply}</div>
    </div>
  );
}

export function MyReviewCard({ review, onWriteNew }: { review: Review; onWriteNew: () => void }) {
  const line = STATUS_LINES[review.status ?? "pending"];
  return (
    <section className="card review-mine" aria-labelledby="review-mine-title">
      <h3 id="review-mine-title" className="card-title">
        Your review
      </h3>
      <p className="review-status" style={{ color: line.colour }} data-testid="review-status">
        <i className={`ti ${line.icon}`} aria-hidden="true" />
        {line.text}
      </p>
      <StarRating value={review.rating} />
      <div className="review-body">{review.body}</div>
      <StaffReply review={review} />
      {review.status === "rejected" && (
        <button type="button" className="btn btn-primary" onClick={onWriteNew}>
          Write a new review
        </button>
      )}
    </section>
  );
}

export function PublicReviewCard({ review }: { review: Review }) {
  const { imageUrl } = useReviewsDeps();
  return (
    <article className="card review-card" aria-label={`Review by ${review.name}`}>
      <header className="review-head">
        <span className="avatar" aria-hidden="true">
          {authorInitials(review.name)}
        </span>
        <div>
          <div className="review-name">{review.name}</div>
          <div className="review-meta">
            {review.country_name || "Unknown"} · {localDate(review.created_at)}
          </div>
        </div>
      </header>
      <StarRating value={review.rating} />
      <div className="review-body">{review.body}</div>
      {review.image_path && <img className="review-photo" src={imageUrl(review.image_path)} alt={`Photo from ${review.name}`} />}
      <StaffReply review={review} />
    </article>
  );
}
