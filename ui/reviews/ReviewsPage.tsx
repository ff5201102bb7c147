// The "Reviews" screen: the user's own review or the form to write one, and the approved reviews.
import { useState } from "react";
import { useShellAccount } from "../shell/shellSeams";
import { MyReviewCard, PublicReviewCard } from "./ReviewCards";
import { ReviewForm } from "./ReviewForm";
import { useReviews } from "./useReviews";
import "./reviews.css";

export function ReviewsPage() {
  const { user } = useShellAccount();
  const { list, mine, error, reload } = useReviews();
  const [writingNew, setWritingNew] = useState(false);

  const showForm = mine === null || (mine !== undefined && mine.status === "rejected" && writingNew);

  return (
    <div className="reviews-page">
      <h2 className="reviews-heading">Reviews</h2>
      {error !== null && (
        <p className="review-error" role="alert">
          {error}
        </p>
      )}
      {mine !== undefined &&
        (showForm ? (
          <ReviewForm
            onSubmitted={() => {
              setWritingNew(false);
              reload();
            }}
          />
        ) : (
          mine !== null && <MyReviewCard review={mine} onWriteNew={() => setWritingNew(true)} />
        ))}
      <section aria-labelledby="reviews-public">
        <h3 id="reviews-public" className="reviews-subheading">
          What users are saying
        </h3>
        {list === null ? (
          <p className="review-hint">Loading…</p>
        ) : list.length === 0 ? (
          <p className="review-hint">No reviews yet{user !== null ? " - be the first to write one." : "."}</p>
        ) : (
          <div className="reviews-grid">
            {list.map((review) => (
              <PublicReviewCard key={review.id} review={review} />
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
