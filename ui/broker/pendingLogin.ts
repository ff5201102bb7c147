// The one pending broker login: held in memory and mirrored in local storage, so that a reloaded
// UI can still finish a login whose browser step is under way.

export const PENDING_LOGIN_KEY = "varnel_oauth_pending";
export const LOGIN_TTL_MS = 180_000;

export interface PendingLogin {
  code_verifier: string;
  state: string;
  /** Milliseconds since the epoch. */
  expiresAt: number;
}

function readStored(): PendingLogin | null {
  try {
    const text = localStorage.getItem(PENDING_LOGIN_KEY);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const { code_verifier, state, expiresAt } = value as Record<string, unknown>;
    if (typeof code_verifier !== "string" || code_verifier === "") return null;
    if (typeof state !== "string" || state === "") return null;
    if (typeof expiresAt !== "number" || !Number.isFinite(expiresAt) || expiresAt === 0) return null;
    return { code_verifier, state, expiresAt };
  } catch {
    return null;
  }
}

let pending: PendingLogin | null = readStored();

/** Reads the stored record again, as a freshly loaded UI does. */
export function reloadPendingLogin(): void {
  pending = readStored();
}

export function getPendingLogin(): PendingLogin | null {
  return pending;
}

export function setPendingLogin(login: PendingLogin): void {
  pending = login;
  try {
    localStorage.setItem(PENDING_LOGIN_KEY, JSON.stringify(login));
  } catch {
    // Storage unavailable: the login still completes within this run.
  }
}

export function clearPendingLogin(): void {
  pending = null;
  try {
    localStorage.removeItem(PENDING_LOGIN_KEY);
  } catch {
    // Nothing stored that could outlive us.
  }
}

export function isLoginPending(now: number = Date.now()): boolean {
  return pending !== null && pending.expiresAt > now;
}
