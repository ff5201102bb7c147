// Saving a text file the user asked for (an export). In the desktop window the host asks the user
// where to save it and writes it there; in a browser the file is downloaded. The page only ever
// suggests a file name: where the file goes is the user's choice in the host's own dialog.

import { invokeHost } from "./host";

/** What became of a save: saved (with the chosen path in the desktop window), or cancelled. */
export type SaveOutcome = { saved: true; path: string | null } | { saved: false };

/** The longest name `safeFileName` gives, in characters. */
export const MAX_FILE_NAME_LENGTH = 120;
// A type of at most this many characters (dot included) survives the shortening of a long name.
const MAX_KEPT_TYPE_LENGTH = 16;
// Invisible characters: C1 controls and the marks that turn text direction around, with which
// "invoice\u202Evsc.exe" would read as "invoiceexe.csv".
const INVISIBLE = /[\u0080-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069\ufeff]/g;
// eslint-disable-next-line no-control-regex
const REFUSED = /[\u0000-\u001f\u007f/\\:*?"<>|]/g;
const LOOSE_ENDS = /^[.\s]+|[.\s]+$/g;
// Device names Windows refuses as file names, with or without a type.
const DEVICE_NAME = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\.|$)/i;

// Cuts whole characters (never half of a surrogate pair) and keeps a short type such as ".csv".
function shorten(name: string): string {
  const chars = Array.from(name);
  if (chars.length <= MAX_FILE_NAME_LENGTH) return name;
  const dot = chars.lastIndexOf(".");
  const type = dot > 0 && chars.length - dot <= MAX_KEPT_TYPE_LENGTH ? chars.slice(dot) : [];
  return chars.slice(0, MAX_FILE_NAME_LENGTH - type.length).join("") + type.join("");
}

/** A file name without folders or characters the common file systems refuse. */
export function safeFileName(name: string, fallback = "export.txt"): string {
  const cleaned = name.replace(INVISIBLE, "").replace(REFUSED, "_").replace(LOOSE_ENDS, "");
  if (cleaned === "") return fallback;
  const short = shorten(cleaned).replace(LOOSE_ENDS, "");
  return DEVICE_NAME.test(short) ? `_${short}` : short;
}

function hasHost(): boolean {
  return typeof window !== "undefined" && window.__VARNEL_HOST__ !== undefined;
}

function download(name: string, text: string, mimeType: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: `${mimeType};charset=utf-8` }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // The download has taken the data by the next turn; the address is no longer needed.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

/**
 * Saves `text` (UTF-8) under a name the user can change. Rejects with the host's error text when
 * the desktop window could not write the file.
 */
export async function saveTextFile(suggestedName: string, text: string, mimeType: string): Promise<SaveOutcome> {
  const name = safeFileName(suggestedName);
  if (!hasHost()) {
    download(name, text, mimeType);
    return { saved: true, path: null };
  }
  const answer = await invokeHost<{ path?: unknown } | null>("save_file", {
    suggested_name: name,
    content: text,
    mime_type: mimeType,
  });
  if (answer === null || typeof answer !== "object" || typeof answer.path !== "string") return { saved: false };
  return { saved: true, path: answer.path };
}
