// The reviews screen's data: the public list and the user's own review, loaded when the screen opens
// and every 20 seconds while it is open. Each kind keeps only the answer to its newest request.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Review } from "../vendor/apiTypes";
import { LatestRequest } from "../vendor/latestRequest";
import { REFRESH_MS, useReviewsDeps } from "./reviewsDeps";

export const LOAD_FAILED = "Could not load reviews.";

export interface ReviewsData {
  /** The approved reviews; null until first loaded. */
  list: Review[] | null;
  /** The user's latest review; undefined until first loaded, null when there is none. */
  mine: Review | null | undefined;
  error: string | null;
  reload: () => void;
}

export function useReviews(): ReviewsData {
  const deps = useReviewsDeps();
  const [list, setList] = useState<Review[] | null>(null);
  const [mine, setMine] = useState<Review | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const listRequests = useRef(new LatestRequest());
  const mineRequests = useRef(new LatestRequest());
  const alive = useRef(true);

  const reload = useCallback(() => {
    void listRequests.current.run(
      deps.reviews,
      (answer) => {
        if (!alive.current) return;
        setList(answer?.reviews ?? []);
        setError(null);
      },
      () => {
        // The reviews already shown stay.
        if (alive.current) setError(LOAD_FAILED);
      },
    );
    void mineRequests.current.run(
      deps.reviewMine,
      (answer) => {
        if (alive.current) setMine(answer?.review ?? null);
      },
      () => {},
    );
  }, [deps]);

  useEffect(() => {
    alive.current = true;
    reload();
    const timer = setInterval(reload, REFRESH_MS);
    return () => {
      alive.current = false;
      clearInterval(timer);
    };
  }, [reload]);

  return { list, mine, error, reload };
}
