import {
  MAX_PHOTO_BYTES,
  NO_RATING,
  NO_TEXT,
  PHOTO_TOO_LARGE,
  PHOTO_WRONG_TYPE,
  photoProblem,
  submitProblem,
} from "./reviewForm";

describe("review form rules", () => {
  it.each([
    [{ size: 1000, type: "image/png" }, null],
    [{ size: MAX_PHOTO_BYTES, type: "image/jpeg" }, null],
    [{ size: MAX_PHOTO_BYTES + 1, type: "image/webp" }, PHOTO_TOO_LARGE],
    [{ size: 1000, type: "image/gif" }, PHOTO_WRONG_TYPE],
    [{ size: 1000, type: "" }, PHOTO_WRONG_TYPE],
  ])("photo %j: %s", (file, problem) => {
    expect(photoProblem(file)).toBe(problem);
  });

  it.each([
    [0, "Great", null, NO_RATING],
    [4, "   \n ", null, NO_TEXT],
    [0, "  ", null, NO_RATING],
    [5, "Great", { size: MAX_PHOTO_BYTES + 1, type: "image/png" }, PHOTO_TOO_LARGE],
    [5, "Great", { size: 10, type: "image/png" }, null],
    [1, "ok", null, null],
  ])("rating %s, text %j, photo %j: %s", (rating, text, photo, problem) => {
    expect(submitProblem(rating, text, photo)).toBe(problem);
  });
});
