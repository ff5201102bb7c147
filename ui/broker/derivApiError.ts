// The error of a failed call to the broker's HTTP endpoints (OAuth and REST).

import { isRecord } from "./brokerError";

export class DerivApiError extends Error {
  override readonly name = "DerivApiError";
  /** The HTTP status. */
  readonly code: number;

  constructor(message: string, code: number) {
    super(message);
    this.code = code;
  }
}

/** The message of a failed answer: `error.message`, else `message`, else a generic text. */
export function derivApiErrorFrom(status: number, bodyText: string): DerivApiError {
  let message = `Deriv API error (${status})`;
  try {
    const body: unknown = JSON.parse(bodyText);
    if (isRecord(body)) {
      const nested = isRecord(body.error) ? body.error.message : undefined;
      if (typeof nested === "string" && nested !== "") message = nested;
      else if (typeof body.message === "string" && body.message !== "") message = body.message;
    }
  } catch {
    // Not JSON: the generic text stands.
  }
  return new DerivApiError(message, status);
}

/** Rejects with DerivApiError for a status outside 200-299; otherwise parses the JSON body. */
export async function readBrokerJson(response: Response): Promise<unknown> {
  const text = await response.text();
  if (response.status < 200 || response.status > 299) throw derivApiErrorFrom(response.status, text);
  return JSON.parse(text) as unknown;
}
