// The one error type of every failed call to the Varnel server.

import { isRecord } from "../broker/brokerError";

export class ApiError extends Error {
  /** Machine code from the server's error body; "network_error" when the server cannot be reached. */
  readonly code: string | undefined;
  /** HTTP status; 0 when the server cannot be reached. */
  readonly status: number;
  /** The whole parsed body of the failed response, or null when it had none. */
  readonly data: unknown;

  constructor(message: string, code: string | undefined, status: number, data: unknown = null) {
    super(message);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
    this.data = data;
  }
}

export const NETWORK_ERROR_MESSAGE = "Could not reach the Varnel server";

export function networkError(): ApiError {
  return new ApiError(NETWORK_ERROR_MESSAGE, "network_error", 0, null);
}

/** Builds the error of a non-success answer from its status and parsed body. */
export function errorFromResponse(status: number, body: unknown): ApiError {
  const error = isRecord(body) && isRecord(body.error) ? body.error : {};
  const message = typeof error.message === "string" && error.message !== "" ? error.message : `Request failed (${status})`;
  const code = typeof error.code === "string" && error.code !== "" ? error.code : undefined;
  return new ApiError(message, code, status, body);
}
