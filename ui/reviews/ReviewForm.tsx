// "Write a review": a star rating, the text and an optional photo, checked before anything is sent.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../vendor/accountModel";
import { MAX_BODY_CHARS, PHOTO_ACCEPT, SUBMIT_FAILED, photoProblem, submitProblem } from "./reviewForm";
import { useReviewsDeps } from "./reviewsDeps";
import { StarRating } from "./StarRating";

function usePreview(file: File | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (file === null || typeof URL.createObjectURL !== "function") {
      setUrl(null);
      return;
    }
    const made = URL.createObjectURL(file);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [file]);
  return url;
}

export function ReviewForm({ onSubmitted }: { onSubmitted: () => void }) {
  const { reviewSubmit } = useReviewsDeps();
  const [rating, setRating] = useState(0);
  const [text, setText] = useState("");
  const [photo, setPhoto] = useState<File | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const preview = usePreview(photo);

  const choose = (file: File | undefined) => {
    if (picker.current !== null) picker.current.value = "";
    if (file === undefined) return;
    const problem = photoProblem(file);
    setError(problem);
    if (problem === null) setPhoto(file);
  };

  const submit = async () => {
    const problem = submitProblem(rating, text, photo);
    if (problem !== null) {
      setError(problem);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await reviewSubmit(rating, text.trim(), photo);
    } catch (e) {
      setError(errorText(e, SUBMIT_FAILED));
      setBusy(false);
      return;
    }
    setBusy(false);
    onSubmitted();
  };

  return (
    <section className="card review-form" aria-labelledby="review-form-title">
      <h3 id="review-form-title" className="card-title">
        Write a review
      </h3>
      <div className="review-field">
        <span className="review-label">Your rating</span>
        <StarRating value={rating} size={26} interactive onChange={setRating} />
      </div>
      <label className="review-field">
        <span className="review-label">Your review</span>
        <textarea
          className="input review-text"
          rows={4}
          maxLength={MAX_BODY_CHARS}
          placeholder="Tell other users what you think of Varnel…"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      <div className="review-field">
        <span className="review-label">Photo (optional)</span>
        <input
          ref={picker}
          type="file"
          accept={PHOTO_ACCEPT}
          className="review-file"
          aria-label="Photo file"
          onChange={(e) => choose(e.target.files?.[0])}
        />
        {photo === null ? (
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => picker.current?.click()}>
            <i className="ti ti-photo" aria-hidden="true" />
            Upload a photo
          </button>
        ) : (
          <div className="review-preview">
            {preview !== null && <img src={preview} alt="Chosen photo" width={64} height={64} />}
            <span className="review-file-name">{photo.name}</span>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => setPhoto(null)}>
              Remove
            </button>
          </div>
        )}
      </div>
      {error !== null && (
        <p className="review-error" role="alert">
          {error}
        </p>
      )}
      <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void submit()}>
        {busy ? "Submitting…" : "Submit review"}
      </button>
      <p className="review-hint">Reviews are checked by an admin before appearing publicly.</p>
    </section>
  );
}
