// The broker's token set: the token endpoint's answer, kept whole. Only `access_token` and
// `refresh_token` are read; every other member is stored and passed on untouched.

import { isRecord } from "./brokerError";

export interface TokenSet {
  access_token: string;
  refresh_token?: string;
  [member: string]: unknown;
}

export function isTokenSet(value: unknown): value is TokenSet {
  return isRecord(value) && typeof value.access_token === "string" && value.access_token !== "";
}

/** Parses a stored token set; throws when the text is not JSON or carries no access token. */
export function parseTokenSet(text: string): TokenSet {
  const value: unknown = JSON.parse(text);
  if (!isTokenSet(value)) throw new Error("The stored Deriv token set is not valid");
  return value;
}

export function refreshTokenOf(set: TokenSet): string | null {
  return typeof set.refresh_token === "string" && set.refresh_token !== "" ? set.refresh_token : null;
}
