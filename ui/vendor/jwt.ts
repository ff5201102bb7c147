// The Varnel session token, kept in local storage. The client never decodes it.

const JWT_KEY = "varnel_jwt";

export function getJwt(): string | null {
  const token = localStorage.getItem(JWT_KEY);
  return token === null || token === "" ? null : token;
}

/** Stores a non-empty token; null or an empty value signs the client out. */
export function setJwt(token: string | null | undefined): void {
  if (token) localStorage.setItem(JWT_KEY, token);
  else localStorage.removeItem(JWT_KEY);
}
