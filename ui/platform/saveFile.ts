// Saving a text file the user asked for (an export). In the desktop window the host asks the user
// where to save it and writes it there; in a browser the file is downloaded. The page only ever
// suggests a file name: where the file goes is the user's choice in the host's own dialog.

import { invokeHost } from "./host";

/** What became of a save: saved (with the chosen path in the desktop window), or cancelled. */
export type SaveOutcome = { saved: true; path: string | null } | { saved: false };

/** A file name without folders or characters the common file systems refuse. */
export function safeFileName(name: string, fallback = "export.txt"): string {
  // eslint-disable-next-line no-control-regex
  const cleaned = name.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, "_").replace(/^[.\s]+|[.\s]+$/g, "");
  return cleaned === "" ? fallback : cleaned.slice(0, 120);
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
