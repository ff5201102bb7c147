// The review list of one moderation state on the reviews page. Switching tabs quickly or reloading
// after an action makes loads overlap; only the answer to the newest one is shown, so a slow answer
// for the tab just left cannot fill the tab now chosen.

import { useCallback, useEffect, useRef, useState } from "react";
import type { ReviewStatus } from "../vendor/apiTypes";
import type { AdminReview } from "../vendor/apiTypesAdmin";
import { LatestRequest } from "../vendor/latestRequest";
import { useConsoleDeps } from "./consoleDeps";

export const LOAD_FAILED_TEXT = "Could not load reviews.";

export interface ReviewQueue {
  /** The reviews of the tab, or null until its first answer. */
  reviews: AdminReview[] | null;
  /** The load failure text, else null. */
  error: string | null;
  reload: () => void;
}

export function useReviewQueue(status: ReviewStatus): ReviewQueue {
  const { api } = useConsoleDeps();
  const [reviews, setReviews] = useState<AdminReview[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const latest = useRef(new LatestRequest());

  // Another tab's rows must not show (with quick actions) while this tab's answer is awaited.
  useEffect(() => setReviews(null), [status]);

  useEffect(() => {
    void latest.current.run(
      () => api.adminReviews(status),
      (answer) => {
        setError(null);
        setReviews(answer?.reviews ?? []);
      },
      () => setError(LOAD_FAILED_TEXT),
    );
  }, [api, status, generation]);

  useEffect(() => {
    const requests = latest.current;
    return () => void requests.begin();
  }, []);

  const reload = useCallback(() => setGeneration((n) => n + 1), []);
  return { reviews, error, reload };
}
