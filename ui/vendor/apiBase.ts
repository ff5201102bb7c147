// Where the Varnel server lives. The address is fixed at build time; the holder exists so that
// tests in Node can point the client at a server started on a free loopback port.
import { CONFIG } from "../config";

let base = CONFIG.serverApiBase;

/** The server base URL, an origin followed by "/api", without a trailing slash. */
export function getApiBase(): string {
  return base;
}

/** Replaces the base URL; `null` restores the configured one. Used by tests only. */
export function setApiBase(url: string | null): void {
  base = url === null ? CONFIG.serverApiBase : url.replace(/\/+$/, "");
}

/** Address of an image uploaded with a review; shown directly, so it carries no authorisation. */
export function reviewImageUrl(imagePath: string): string {
  return `${base}/uploads/reviews/${imagePath}`;
}
