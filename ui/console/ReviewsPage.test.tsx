import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { deferred } from "../test/deferred";
import { ApiError } from "../vendor/apiError";
import type { ReviewStatus } from "../vendor/apiTypes";
import type { AdminReview, AdminReviewsAnswer } from "../vendor/apiTypesAdmin";
import { reviewImageUrl } from "../vendor/serverApi";
import { ReviewsPage } from "./ReviewsPage";
import { ConsoleFixture, fakeConsoleApi } from "./testFixture";

function review(extra: Partial<AdminReview> = {}): AdminReview {
  return {
    id: 3,
    name: "Ada Trader",
    email: "ada@example.com",
    country_name: "Malta",
    rating: 4,
    body: "Quick fills.\nGood charts.",
    created_at: "2025-03-04 10:00:00",
    status: "pending",
    ...extra,
  };
}

/** A server whose reviews live in `rows`; approve and reject move a pending review like the real one. */
function moderationServer(rows: AdminReview[]) {
  const decide = (status: ReviewStatus) => async (id: number) => {
    const row = rows.find((r) => r.id === id);
    if (row === undefined) throw new ApiError("No such review", "review_not_found", 404);
    if (row.status !== "pending")
      throw new ApiError("Only a pending review can be approved or rejected", "review_not_pending", 409);
    row.status = status;
    return { ok: true };
  };
  return fakeConsoleApi({
    adminReviews: async (status) => ({ reviews: rows.filter((r) => r.status === status).map((r) => ({ ...r })) }),
    adminReviewApprove: decide("approved"),
    adminReviewReject: decide("rejected"),
    adminReviewReply: async (id, reply) => {
      const row = rows.find((r) => r.id === id);
      if (row) Object.assign(row, { admin_reply: reply, admin_reply_by: "Varnel team", admin_reply_at: "2025-03-05 09:00:00" });
      return { ok: true };
    },
  });
}

function renderPage(api: ReturnType<typeof fakeConsoleApi>) {
  render(
    <ConsoleFixture api={api}>
      <ReviewsPage />
    </ConsoleFixture>,
  );
}

const table = () => screen.getByRole("table", { name: "Reviews" });
const tabButton = (name: string) => screen.getByRole("button", { name });

describe("reviews page list", () => {
  it("opens on the pending tab and shows author, place, stars, one-line body, reply mark and photo", async () => {
    renderPage(
      moderationServer([
        review({ id: 4, country_name: null, image_path: "ab12.png", admin_reply: "Thanks", admin_reply_by: "Varnel team" }),
        review({ id: 3, name: "Ben Stone", email: "ben@example.com", rating: 2 }),
      ]),
    );
    await within(table()).findByText("Ben Stone");
    const rows = within(table()).getAllByRole("row");
    expect(rows).toHaveLength(3);
    expect(tabButton("Pending")).toHaveAttribute("aria-pressed", "true");
    expect(rows[1]).toHaveTextContent("ada@example.com · Unknown");
    expect(within(rows[1]!).getByRole("img", { name: "4 of 5 stars" })).toBeInTheDocument();
    expect(within(rows[1]!).getByTitle("Replied")).toBeInTheDocument();
    expect(within(rows[1]!).getByRole("img", { name: "Photo from Ada Trader" })).toHaveAttribute(
      "src",
      reviewImageUrl("ab12.png"),
    );
    expect(rows[2]).toHaveTextContent("ben@example.com · Malta");
    expect(within(rows[2]!).queryByTitle("Replied")).toBeNull();
    expect(within(rows[2]!).queryByRole("img", { name: /^Photo/ })).toBeNull();
    expect(within(rows[2]!).getByRole("button", { name: "Approve" })).toBeInTheDocument();
  });

  it.each([
    ["Pending", "No pending reviews", true],
    ["Approved", "No approved reviews", false],
    ["Rejected", "No rejected reviews", false],
  ])("the %s tab when empty reads the status and has quick actions only when pending", async (label, empty, actions) => {
    renderPage(moderationServer([]));
    await userEvent.click(tabButton(label));
    expect(await within(table()).findByText(empty)).toBeInTheDocument();
    expect(within(table()).getAllByRole("columnheader")).toHaveLength(actions ? 6 : 5);
  });

  it("shows only the answer for the tab chosen last, whatever order the answers arrive in", async () => {
    const answers: { status: ReviewStatus | null | undefined; answer: ReturnType<typeof deferred<AdminReviewsAnswer>> }[] = [];
    const api = fakeConsoleApi({
      adminReviews: (status) => {
        const answer = deferred<AdminReviewsAnswer>();
        answers.push({ status, answer });
        return answer.promise;
      },
    });
    renderPage(api);
    await userEvent.click(tabButton("Approved"));
    await userEvent.click(tabButton("Rejected"));
    expect(answers.map((a) => a.status)).toEqual(["pending", "approved", "rejected"]);
    await act(async () => answers[2]!.answer.resolve({ reviews: [review({ id: 9, status: "rejected", name: "Rejected one" })] }));
    await act(async () => answers[1]!.answer.resolve({ reviews: [review({ id: 8, status: "approved", name: "Approved one" })] }));
    await act(async () => answers[0]!.answer.resolve({ reviews: [review({ id: 7, name: "Pending one" })] }));
    expect(within(table()).getByText("Rejected one")).toBeInTheDocument();
    expect(within(table()).queryByText("Approved one")).toBeNull();
    expect(within(table()).queryByText("Pending one")).toBeNull();
  });

  it("says the list could not be loaded", async () => {
    renderPage(fakeConsoleApi({ adminReviews: async () => Promise.reject(new ApiError("boom", undefined, 500)) }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load reviews.");
  });
});

describe("reviews page quick actions", () => {
  it("approves from the list without opening the dialog, disabling the row meanwhile, then reloads", async () => {
    const rows = [review({ id: 3 }), review({ id: 4, name: "Ben Stone" })];
    const api = moderationServer(rows);
    const held = deferred<unknown>();
    api.adminReviewApprove.mockImplementationOnce(async (id) => {
      await held.promise;
      rows.find((r) => r.id === id)!.status = "approved";
      return { ok: true };
    });
    renderPage(api);
    const row = (await within(table()).findByText("Ada Trader")).closest("tr")!;
    await userEvent.click(within(row).getByRole("button", { name: "Approve" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(within(row).getByRole("button", { name: "Approve" })).toBeDisabled();
    expect(within(row).getByRole("button", { name: "Reject" })).toBeDisabled();
    const other = within(table()).getByText("Ben Stone").closest("tr")!;
    expect(within(other).getByRole("button", { name: "Approve" })).toBeEnabled();
    await act(async () => held.resolve(undefined));
    await waitFor(() => expect(within(table()).queryByText("Ada Trader")).toBeNull());
    expect(api.adminReviewApprove).toHaveBeenCalledWith(3);
  });

  it("a generic failure shows the page's own words", async () => {
    const api = moderationServer([review()]);
    api.adminReviewReject.mockRejectedValueOnce(new ApiError("Could not reach the Varnel server", "network_error", 0));
    renderPage(api);
    await userEvent.click(await within(table()).findByRole("button", { name: "Reject" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Action failed - try again.");
  });

  it("a review decided elsewhere shows the server's refusal and leaves the pending list", async () => {
    const rows = [review()];
    const api = moderationServer(rows);
    renderPage(api);
    const approve = await within(table()).findByRole("button", { name: "Approve" });
    rows[0]!.status = "rejected"; // another operator got there first
    await userEvent.click(approve);
    expect(await screen.findByRole("alert")).toHaveTextContent("Only a pending review can be approved or rejected");
    expect(await within(table()).findByText("No pending reviews")).toBeInTheDocument();
  });

  it("approving from the list while the same review is open closes the dialog", async () => {
    // The backdrop covers the list, so the button is pressed directly.
    const api = moderationServer([review()]);
    renderPage(api);
    const cell = await within(table()).findByText("Ada Trader");
    await userEvent.click(cell);
    expect(screen.getByRole("dialog", { name: "Review by Ada Trader" })).toBeInTheDocument();
    const approve = within(table()).getByRole("button", { name: "Approve" });
    await act(async () => approve.click());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(api.adminReviewApprove).toHaveBeenCalledWith(3);
  });
});

describe("review dialog", () => {
  async function openDialog(extra: Partial<AdminReview> = {}, tab = "Pending") {
    const rows = [review(extra)];
    const api = moderationServer(rows);
    renderPage(api);
    if (tab !== "Pending") await userEvent.click(tabButton(tab));
    await userEvent.click(await within(table()).findByText("Ada Trader"));
    return { api, rows, dialog: screen.getByRole("dialog", { name: "Review by Ada Trader" }) };
  }

  it("shows the review in full with its photo and a first reply reads Send reply", async () => {
    const { dialog } = await openDialog({ image_path: "ab12.png", country_name: null });
    expect(dialog).toHaveTextContent("ada@example.com · Unknown · ");
    expect(within(dialog).getByRole("img", { name: "4 of 5 stars" })).toBeInTheDocument();
    expect(dialog.querySelector(".review-dialog-body")?.textContent).toBe("Quick fills.\nGood charts.");
    expect(within(dialog).getByRole("img", { name: "Photo from Ada Trader" })).toHaveAttribute("src", reviewImageUrl("ab12.png"));
    expect(within(dialog).getByRole("textbox", { name: "Your reply" })).toHaveAttribute("placeholder", "Reply to this review…");
    expect(within(dialog).getByRole("button", { name: "Send reply" })).toBeDisabled();
    expect(within(dialog).queryByText(/^Last replied/)).toBeNull();
    expect(within(dialog).getByRole("button", { name: "Approve" })).toBeEnabled();
    expect(within(dialog).getByRole("button", { name: "Reject" })).toBeEnabled();
  });

  it("a reply of spaces cannot be sent; a reply is sent trimmed and the dialog gives way to the list", async () => {
    const { api, dialog } = await openDialog();
    const box = within(dialog).getByRole("textbox", { name: "Your reply" });
    await userEvent.type(box, "   ");
    expect(within(dialog).getByRole("button", { name: "Send reply" })).toBeDisabled();
    await userEvent.type(box, "Thanks, Ada!  ");
    await userEvent.click(within(dialog).getByRole("button", { name: "Send reply" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(api.adminReviewReply).toHaveBeenCalledWith(3, "Thanks, Ada!");
    expect(await within(table()).findByTitle("Replied")).toBeInTheDocument();
    expect(api.adminReviews).toHaveBeenCalledTimes(2);
  });

  it("an existing reply is offered for updating with its author and time", async () => {
    const { dialog } = await openDialog({
      admin_reply: "Thanks",
      admin_reply_by: "Varnel team",
      admin_reply_at: "2025-03-05 09:00:00",
    });
    expect(within(dialog).getByRole("textbox", { name: "Your reply (as Varnel team)" })).toHaveValue("Thanks");
    expect(within(dialog).getByText(/^Last replied 2025-03-0/)).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Update reply" })).toBeEnabled();
  });

  it("disables every action while one runs and reads Saving…", async () => {
    const { api, dialog } = await openDialog();
    const held = deferred<unknown>();
    api.adminReviewReply.mockImplementationOnce(() => held.promise);
    await userEvent.type(within(dialog).getByRole("textbox", { name: "Your reply" }), "Hi");
    await userEvent.click(within(dialog).getByRole("button", { name: "Send reply" }));
    expect(within(dialog).getByRole("button", { name: "Saving…" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Approve" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Reject" })).toBeDisabled();
    await act(async () => held.reject(new Error("")));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Action failed");
    expect(within(dialog).getByRole("button", { name: "Send reply" })).toBeEnabled();
  });

  it("approves a pending review and closes", async () => {
    const { api, dialog } = await openDialog();
    await userEvent.click(within(dialog).getByRole("button", { name: "Approve" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(api.adminReviewApprove).toHaveBeenCalledWith(3);
    expect(await within(table()).findByText("No pending reviews")).toBeInTheDocument();
  });

  it("shows the server's refusal when the review was decided meanwhile and refreshes the list", async () => {
    const { api, rows, dialog } = await openDialog();
    rows[0]!.status = "approved";
    await userEvent.click(within(dialog).getByRole("button", { name: "Reject" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Only a pending review can be approved or rejected");
    await waitFor(() => expect(api.adminReviews).toHaveBeenCalledTimes(2));
    expect(await within(table()).findByText("No pending reviews")).toBeInTheDocument();
  });

  it.each([
    ["approved", "Approved", "badge-buy"],
    ["rejected", "Rejected", "badge-sell"],
  ] as const)("a %s review has no decision buttons but says its state", async (status, tab, badge) => {
    const { dialog } = await openDialog({ status }, tab);
    expect(within(dialog).queryByRole("button", { name: "Approve" })).toBeNull();
    expect(dialog).toHaveTextContent(`This review is ${status}`);
    expect(within(dialog).getByText(status)).toHaveClass(badge);
  });

  it("closes from the cross and from the backdrop", async () => {
    await openDialog();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(within(table()).getByText("Ada Trader"));
    await userEvent.click(screen.getByTestId("console-dialog-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
