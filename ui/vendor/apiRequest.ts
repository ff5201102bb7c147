// The two base requests of the Varnel server client: JSON requests and multipart uploads. No cache,
// no retry, no timeout: a request lasts as long as the platform's own request does.
import { getApiBase } from "./apiBase";
import { errorFromResponse, networkError } from "./apiError";
import { getJwt, tokenRefused } from "./jwt";

export type HttpMethod = "GET" | "POST";

export interface ApiRequestOptions {
  method?: HttpMethod;
  /** Sent as JSON text when given. */
  body?: unknown;
  /** Whether to send the stored JWT; open endpoints pass false. */
  auth?: boolean;
  /** Let the request outlive the page (a goodbye sent while the window goes away). */
  keepalive?: boolean;
}

/**
 * Sends a JSON request and resolves with the parsed answer (null when the body is empty or not
 * JSON), or fails with `ApiError`. `T` is the caller's expectation of the answer's shape.
 */
export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T | null> {
  const { method = "GET", body, auth = true, keepalive = false } = options;
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const sentToken = addAuthorization(headers, auth);
  const init: RequestInit = { method, headers };
  if (keepalive) init.keepalive = true;
  if (body !== undefined) init.body = JSON.stringify(body);
  return send<T>(path, init, sentToken);
}

/** Sends a multipart form by POST; the platform writes the Content-Type with its boundary. */
export async function apiUpload<T = unknown>(path: string, form: FormData): Promise<T | null> {
  const headers: Record<string, string> = {};
  const sentToken = addAuthorization(headers, true);
  return send<T>(path, { method: "POST", headers, body: form }, sentToken);
}

/** Adds the token and returns it (null when none was sent). */
function addAuthorization(headers: Record<string, string>, auth: boolean): string | null {
  const jwt = auth ? getJwt() : null;
  if (jwt !== null) headers.Authorization = `Bearer ${jwt}`;
  return jwt;
}

async function send<T>(path: string, init: RequestInit, sentToken: string | null): Promise<T | null> {
  let response: Response;
  try {
    response = await fetch(getApiBase() + path, init);
  } catch {
    throw networkError();
  }
  if (response.status === 401 && sentToken !== null) tokenRefused(sentToken);
  const parsed = await readJson(response);
  if (response.status < 200 || response.status > 299) throw errorFromResponse(response.status, parsed);
  return parsed as T | null;
}

async function readJson(response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch {
    return null;
  }
  if (text.trim() === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
