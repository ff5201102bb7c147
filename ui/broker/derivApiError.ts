// The error of a failed call to the broker's HTTP endpoints (OAuth and REST).

import { isRecord } from "./brokerError";

export class DerivApiError extends Error {
  override readonly name = "DerivApiError";
  /** The HTTP status. */
  readonly code: number;
  /** The broker's own code for the refusal ("TokenExpired", "invalid_grant"), when it gave one. */
  readonly brokerCode: string | null;

  constructor(message: string, code: number, brokerCode: string | null = null) {
    super(message);
    this.code = code;
    this.brokerCode = brokerCode;
  }
}

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/**
 * The broker's reason and code in a failed answer's body. The REST calls answer
 * `{errors: [{status, code, message}]}` and the token endpoint `{error, error_description}`; the
 * older `{error: {message}}` and a bare `message` are still read.
 */
function reasonOf(body: unknown): { message: string | null; code: string | null } {
  if (!isRecord(body)) return { message: null, code: null };
  const first: unknown = Array.isArray(body.errors) ? body.errors[0] : undefined;
  if (isRecord(first) && (text(first.message) ?? text(first.code)) !== null) {
    return { message: text(first.message) ?? text(first.code), code: text(first.code) };
  }
  const oauthError = text(body.error);
  if (oauthError !== null) {
    return { message: text(body.error_description) ?? text(body.message) ?? oauthError, code: oauthError };
  }
  if (isRecord(body.error)) {
    const nested = text(body.error.message);
    if (nested !== null) return { message: nested, code: text(body.error.code) };
  }
  return { message: text(body.message), code: null };
}

/** The error of a failed answer, worded with the broker's reason, else a generic text. */
export function derivApiErrorFrom(status: number, bodyText: string): DerivApiError {
  let reason: { message: string | null; code: string | null } = { message: null, code: null };
  try {
    reason = reasonOf(JSON.parse(bodyText));
  } catch {
    // Not JSON: the generic text stands.
  }
  return new DerivApiError(reason.message ?? `Deriv API error (${status})`, status, reason.code);
}

/** Rejects with DerivApiError for a status outside 200-299; otherwise parses the JSON body. */
export async function readBrokerJson(response: Response): Promise<unknown> {
  const text = await response.text();
  if (response.status < 200 || response.status > 299) throw derivApiErrorFrom(response.status, text);
  return JSON.parse(text) as unknown;
}
