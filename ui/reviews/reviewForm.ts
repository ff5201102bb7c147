// The rules of the review form: what a submit needs, and which photos are taken. Photos over the
// server's limit are refused here, before several megabytes travel only to be turned away.

export const MAX_BODY_CHARS = 2000;
export const MAX_PHOTO_BYTES = 5 * 1024 * 1024;
export const PHOTO_TYPES = ["image/png", "image/jpeg", "image/webp"] as const;
export const PHOTO_ACCEPT = PHOTO_TYPES.join(",");

export const NO_RATING = "Choose a star rating";
export const NO_TEXT = "Write a few words about your experience";
export const PHOTO_TOO_LARGE = "The photo must be 5 MB or smaller";
export const PHOTO_WRONG_TYPE = "The photo must be a PNG, JPEG or WebP image";
export const SUBMIT_FAILED = "Could not submit your review";

/** Why a chosen file cannot be the review's photo, or null when it can. */
export function photoProblem(file: { size: number; type: string }): string | null {
  if (!(PHOTO_TYPES as readonly string[]).includes(file.type)) return PHOTO_WRONG_TYPE;
  if (file.size > MAX_PHOTO_BYTES) return PHOTO_TOO_LARGE;
  return null;
}

/** Why the form cannot be sent yet, or null when it can. */
export function submitProblem(rating: number, text: string, photo: { size: number; type: string } | null): string | null {
  if (rating < 1) return NO_RATING;
  if (text.trim() === "") return NO_TEXT;
  return photo === null ? null : photoProblem(photo);
}
