import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";
import { ShellHarness } from "../shell/testHarness";
import { deferred } from "../test/deferred";
import { ApiError } from "../vendor/apiError";
import type { Review, ReviewMineAnswer } from "../vendor/apiTypes";
import { MAX_PHOTO_BYTES } from "./reviewForm";
import { ReviewsDepsContext, type ReviewsDeps } from "./reviewsDeps";
import { ReviewsPage } from "./ReviewsPage";

const USER = { id: 7, name: "Ada Trader", email: "ada@example.com", role: "user" };

function review(extra: Partial<Review> = {}): Review {
  return {
    id: 1,
    name: "Ben Stone",
    country_name: "Malta",
    created_at: "2025-03-04 10:00:00",
    rating: 4,
    body: "Solid app",
    ...extra,
  };
}

function fakeDeps(overrides: Partial<ReviewsDeps> = {}): ReviewsDeps {
  return {
    reviews: vi.fn(async () => ({ reviews: [review()] })),
    reviewMine: vi.fn(async () => ({ review: null })),
    reviewSubmit: vi.fn(async () => ({})),
    imageUrl: (path) => `http://server.test/api/uploads/reviews/${path}`,
    ...overrides,
  };
}

function renderPage(deps: ReviewsDeps, signedIn = true) {
  return render(
    <ShellHarness account={{ user: signedIn ? USER : null }}>
      <ReviewsDepsContext.Provider value={deps}>
        <ReviewsPage />
      </ReviewsDepsContext.Provider>
    </ShellHarness>,
  );
}

function png(name = "photo.png", size = 100): File {
  const file = new File(["x"], name, { type: "image/png" });
  Object.defineProperty(file, "size", { value: size });
  return file;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("ReviewsPage public reviews", () => {
  it("says it is loading until the first answer", async () => {
    const answer = deferred<{ reviews: Review[] }>();
    renderPage(fakeDeps({ reviews: () => answer.promise }));
    const section = screen.getByRole("region", { name: "What users are saying" });
    expect(section).toHaveTextContent("Loading…");
    await act(async () => answer.resolve({ reviews: [] }));
    expect(section).not.toHaveTextContent("Loading…");
  });

  it("shows each review with its author, place, date, stars, text, photo and staff reply", async () => {
    renderPage(
      fakeDeps({
        reviews: async () => ({
          reviews: [
            review({
              id: 2,
              name: "cleo",
              country_name: null,
              body: "Line one\nLine two",
              image_path: "ab.png",
              admin_reply: "Thanks!",
            }),
            review({ id: 1, admin_reply: "Glad to help", admin_reply_by: "Sam" }),
          ],
        }),
      }),
    );
    const cleo = await screen.findByRole("article", { name: "Review by cleo" });
    expect(within(cleo).getByText("CL")).toBeInTheDocument();
    expect(cleo).toHaveTextContent(`Unknown · ${new Date(Date.UTC(2025, 2, 4, 10)).toLocaleDateString()}`);
    expect(within(cleo).getByRole("img", { name: "4 of 5 stars" })).toBeInTheDocument();
    expect(within(cleo).getByText(/Line one/).textContent).toBe("Line one\nLine two");
    expect(within(cleo).getByRole("img", { name: "Photo from cleo" })).toHaveAttribute(
      "src",
      "http://server.test/api/uploads/reviews/ab.png",
    );
    expect(cleo).toHaveTextContent("Reply from Varnel teamThanks!");
    const ben = screen.getByRole("article", { name: "Review by Ben Stone" });
    expect(ben).toHaveTextContent("Malta · ");
    expect(ben).toHaveTextContent("Reply from SamGlad to help");
    expect(within(ben).queryByRole("img", { name: /Photo/ })).not.toBeInTheDocument();
  });

  it.each([
    [true, "No reviews yet - be the first to write one."],
    [false, "No reviews yet."],
  ])("an empty list with a user signed in (%s) reads %j", async (signedIn, text) => {
    renderPage(fakeDeps({ reviews: async () => ({}) }), signedIn);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("keeps the reviews shown when a refresh fails, and says so", async () => {
    vi.useFakeTimers();
    const reviews = vi
      .fn()
      .mockResolvedValueOnce({ reviews: [review()] })
      .mockRejectedValueOnce(new ApiError("Request failed (500)", "internal_error", 500, null));
    renderPage(fakeDeps({ reviews }));
    await act(async () => {});
    expect(screen.getByRole("article", { name: "Review by Ben Stone" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(20_000));
    expect(reviews).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not load reviews.");
    expect(screen.getByRole("article", { name: "Review by Ben Stone" })).toBeInTheDocument();
  });
});

describe("ReviewsPage own review", () => {
  it("shows a pending review instead of the form, and the rejection with a way to write again after the next refresh", async () => {
    vi.useFakeTimers();
    const reviewMine = vi
      .fn()
      .mockResolvedValueOnce({ review: review({ status: "pending" }) })
      .mockResolvedValue({ review: review({ status: "rejected", admin_reply: "Please keep it civil" }) });
    renderPage(fakeDeps({ reviewMine }));
    await act(async () => {});
    expect(screen.getByTestId("review-status")).toHaveTextContent("Your review is awaiting admin approval.");
    expect(screen.queryByRole("region", { name: "Write a review" })).not.toBeInTheDocument();

    await act(async () => vi.advanceTimersByTime(20_000));
    expect(screen.getByTestId("review-status")).toHaveTextContent(
      "Your review wasn't approved - you can submit a new one below.",
    );
    expect(screen.getByRole("region", { name: "Your review" })).toHaveTextContent("Reply from Varnel teamPlease keep it civil");
    fireEvent.click(screen.getByRole("button", { name: "Write a new review" }));
    expect(screen.getByRole("region", { name: "Write a review" })).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Your review" })).not.toBeInTheDocument();
  });

  it("shows an approved review as live", async () => {
    renderPage(fakeDeps({ reviewMine: async () => ({ review: review({ status: "approved" }) }) }));
    expect(await screen.findByTestId("review-status")).toHaveTextContent("Your review is live.");
    expect(screen.queryByRole("button", { name: "Write a new review" })).not.toBeInTheDocument();
  });

  it("shows no top section until the own review has been loaded", async () => {
    const mine = deferred<ReviewMineAnswer>();
    renderPage(fakeDeps({ reviewMine: () => mine.promise }));
    await act(async () => {});
    expect(screen.queryByRole("region", { name: "Write a review" })).not.toBeInTheDocument();
    await act(async () => mine.resolve({ review: null }));
    expect(screen.getByRole("region", { name: "Write a review" })).toBeInTheDocument();
  });
});

describe("ReviewsPage writing a review", () => {
  it.each([
    [0, "Great", "Choose a star rating"],
    [3, "    ", "Write a few words about your experience"],
  ])("with %s stars and text %j says %j and sends nothing", async (stars, text, message) => {
    const deps = fakeDeps();
    renderPage(deps);
    const form = await screen.findByRole("region", { name: "Write a review" });
    if (stars > 0) await userEvent.click(within(form).getByRole("radio", { name: `${stars} stars` }));
    await userEvent.type(within(form).getByRole("textbox", { name: "Your review" }), text);
    await userEvent.click(within(form).getByRole("button", { name: "Submit review" }));
    expect(within(form).getByRole("alert")).toHaveTextContent(message);
    expect(deps.reviewSubmit).not.toHaveBeenCalled();
  });

  it("sends the rating, the trimmed text and the photo, then shows the review as pending", async () => {
    const sent = deferred<unknown>();
    const reviewMine = vi
      .fn()
      .mockResolvedValueOnce({ review: null })
      .mockResolvedValue({ review: review({ status: "pending", body: "Love it" }) });
    const deps = fakeDeps({ reviewMine, reviewSubmit: vi.fn(() => sent.promise) });
    renderPage(deps);
    const form = await screen.findByRole("region", { name: "Write a review" });
    await userEvent.click(within(form).getByRole("radio", { name: "5 stars" }));
    await userEvent.type(within(form).getByRole("textbox", { name: "Your review" }), "  Love it  ");
    const photo = png();
    await userEvent.upload(within(form).getByLabelText("Photo file"), photo);
    expect(within(form).getByText("photo.png")).toBeInTheDocument();
    await userEvent.click(within(form).getByRole("button", { name: "Submit review" }));
    expect(within(form).getByRole("button", { name: "Submitting…" })).toBeDisabled();
    expect(deps.reviewSubmit).toHaveBeenCalledWith(5, "Love it", photo);
    await act(async () => sent.resolve({}));
    expect(await screen.findByTestId("review-status")).toHaveTextContent("Your review is awaiting admin approval.");
    expect(deps.reviews).toHaveBeenCalledTimes(2);
  });

  it("refuses a photo over 5 MB before anything is sent, and a removed photo is not sent", async () => {
    const deps = fakeDeps();
    renderPage(deps);
    const form = await screen.findByRole("region", { name: "Write a review" });
    await userEvent.upload(within(form).getByLabelText("Photo file"), png("huge.png", MAX_PHOTO_BYTES + 1));
    expect(within(form).getByRole("alert")).toHaveTextContent("The photo must be 5 MB or smaller");
    expect(within(form).queryByText("huge.png")).not.toBeInTheDocument();

    await userEvent.upload(within(form).getByLabelText("Photo file"), png("small.png"));
    await userEvent.click(within(form).getByRole("button", { name: "Remove" }));
    expect(within(form).getByRole("button", { name: "Upload a photo" })).toBeInTheDocument();
    await userEvent.click(within(form).getByRole("radio", { name: "4 stars" }));
    await userEvent.type(within(form).getByRole("textbox", { name: "Your review" }), "Fine");
    await userEvent.click(within(form).getByRole("button", { name: "Submit review" }));
    expect(deps.reviewSubmit).toHaveBeenCalledWith(4, "Fine", null);
  });

  it.each([
    [new ApiError("You have already written a review", "review_exists", 409, null), "You have already written a review"],
    [new TypeError("boom"), "Could not submit your review"],
  ])("shows a failed submit as %s", async (error, message) => {
    renderPage(fakeDeps({ reviewSubmit: () => Promise.reject(error) }));
    const form = await screen.findByRole("region", { name: "Write a review" });
    await userEvent.click(within(form).getByRole("radio", { name: "2 stars" }));
    await userEvent.type(within(form).getByRole("textbox", { name: "Your review" }), "Meh");
    await userEvent.click(within(form).getByRole("button", { name: "Submit review" }));
    expect(await within(form).findByRole("alert")).toHaveTextContent(message);
    expect(within(form).getByRole("button", { name: "Submit review" })).toBeEnabled();
  });

  it("ignores an own-review answer to a request older than the reload after submitting", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const stale = deferred<ReviewMineAnswer>();
    const reviewMine = vi
      .fn()
      .mockResolvedValueOnce({ review: null })
      .mockReturnValueOnce(stale.promise) // the refresh, still on its way when the user submits
      .mockResolvedValue({ review: review({ status: "pending" }) });
    renderPage(fakeDeps({ reviewMine }));
    const form = await screen.findByRole("region", { name: "Write a review" });
    await act(async () => vi.advanceTimersByTime(20_000));
    fireEvent.click(within(form).getByRole("radio", { name: "5 stars" }));
    fireEvent.change(within(form).getByRole("textbox", { name: "Your review" }), { target: { value: "Great" } });
    fireEvent.click(within(form).getByRole("button", { name: "Submit review" }));
    expect(await screen.findByTestId("review-status")).toHaveTextContent("Your review is awaiting admin approval.");
    await act(async () => stale.resolve({ review: null }));
    expect(screen.getByTestId("review-status")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Write a review" })).not.toBeInTheDocument();
    await waitFor(() => expect(reviewMine).toHaveBeenCalledTimes(3));
  });
});
