// The Varnel session token. The user's own token is kept in local storage; an operator's viewing
// token (viewing the application as a user) is kept in memory only, for the window's life, so a
// restart is always the operator's own session again. The client never decodes either.

const JWT_KEY = "varnel_jwt";

interface Viewing {
  token: string;
  userId: number;
}

let viewing: Viewing | null = null;
const refusedListeners = new Set<() => void>();

/** The token requests carry: the viewing token while viewing as a user, else the stored one. */
export function getJwt(): string | null {
  if (viewing !== null) return viewing.token;
  const token = localStorage.getItem(JWT_KEY);
  return token === null || token === "" ? null : token;
}

/** Stores a non-empty token; null or an empty value signs the client out (and ends any viewing). */
export function setJwt(token: string | null | undefined): void {
  if (token) localStorage.setItem(JWT_KEY, token);
  else {
    localStorage.removeItem(JWT_KEY);
    viewing = null;
  }
}

/** Starts (a token) or ends (null) viewing as the user with this id. Nothing is stored. */
export function setViewingToken(token: string | null, userId = 0): void {
  viewing = token ? { token, userId } : null;
}

/** The id of the user being viewed, or null while the operator is not viewing. */
export function viewedUserId(): number | null {
  return viewing?.userId ?? null;
}

/**
 * Told by the request layer when the server refused a token with 401. A refused viewing token (it
 * lasts minutes) ends the viewing at once; the listeners hear of it.
 */
export function tokenRefused(token: string): void {
  if (viewing === null || viewing.token !== token) return;
  viewing = null;
  for (const listener of [...refusedListeners]) listener();
}

export function onViewingRefused(listener: () => void): () => void {
  refusedListeners.add(listener);
  return () => refusedListeners.delete(listener);
}
