// What the reviews screen takes from outside: the Varnel server's review calls, the photo address
// and the refresh timer. The screen uses the real ones; tests hand in fakes through the context.
import { createContext, useContext } from "react";
import type { ReviewMineAnswer, ReviewsAnswer } from "../vendor/apiTypes";
import { reviewImageUrl, serverApi } from "../vendor/serverApi";

export const REFRESH_MS = 20_000;

export interface ReviewsDeps {
  reviews: () => Promise<ReviewsAnswer | null>;
  reviewMine: () => Promise<ReviewMineAnswer | null>;
  reviewSubmit: (rating: number, body: string, image: File | null) => Promise<unknown>;
  imageUrl: (imagePath: string) => string;
}

export const defaultReviewsDeps: ReviewsDeps = {
  reviews: () => serverApi.reviews(),
  reviewMine: () => serverApi.reviewMine(),
  reviewSubmit: (rating, body, image) => serverApi.reviewSubmit(rating, body, image),
  imageUrl: reviewImageUrl,
};

export const ReviewsDepsContext = createContext<ReviewsDeps>(defaultReviewsDeps);

export function useReviewsDeps(): ReviewsDeps {
  return useContext(ReviewsDepsContext);
}
