// PKCE (RFC 7636, S256) and the OAuth state, made anew for every broker login.

export interface PkcePair {
  code_verifier: string;
  code_challenge: string;
  code_challenge_method: "S256";
}

/** Standard Base64 with "+" → "-", "/" → "_" and the trailing "=" removed. */
export function base64UrlEncode(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomBase64Url(byteCount: number): string {
  const bytes = new Uint8Array(byteCount);
  crypto.getRandomValues(bytes);
  return base64UrlEncode(bytes);
}

export async function createPkcePair(): Promise<PkcePair> {
  const verifier = randomBase64Url(32);
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return { code_verifier: verifier, code_challenge: base64UrlEncode(new Uint8Array(digest)), code_challenge_method: "S256" };
}

/** 16 random bytes: 22 characters. */
export function createOAuthState(): string {
  return randomBase64Url(16);
}
