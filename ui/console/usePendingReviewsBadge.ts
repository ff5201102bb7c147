// The pending-reviews badge of the console's navigation: the count is polled every 20 seconds and
// the badge shows only the reviews that arrived since the reviews page was last open in this run.

import { useEffect, useState } from "react";
import { useConsoleDeps } from "./consoleDeps";

export const PENDING_POLL_MS = 20_000;

export function usePendingReviewsBadge(reviewsOpen: boolean): number {
  const { api, timers } = useConsoleDeps();
  const [count, setCount] = useState(0);
  const [seen, setSeen] = useState(0);

  useEffect(() => {
    let live = true;
    const poll = () => {
      api.adminReviewsPendingCount().then(
        (answer) => {
          if (live && answer !== null && typeof answer.count === "number") setCount(answer.count);
        },
        () => {
          // The last count stays.
        },
      );
    };
    poll();
    const handle = timers.setInterval(poll, PENDING_POLL_MS);
    return () => {
      live = false;
      timers.clearInterval(handle);
    };
  }, [api, timers]);

  useEffect(() => {
    if (reviewsOpen) setSeen(count);
  }, [reviewsOpen, count]);

  return Math.max(0, count - seen);
}
