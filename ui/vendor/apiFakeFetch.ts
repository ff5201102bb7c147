// A fake `fetch` for unit tests of the vendor client: records each request and answers from a
// responder function.
import { vi } from "vitest";

export interface RecordedRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
  /** The body parsed as JSON when it is a string, else undefined. */
  json: unknown;
  /** Whether the request was made to outlive the page. */
  keepalive: boolean;
}

export type Responder = (request: RecordedRequest) => Response | Promise<Response>;

export function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

/** Installs the fake as the global `fetch`; tests call `vi.unstubAllGlobals()` afterwards. */
export function installFakeFetch(responder: Responder = () => jsonResponse({ ok: true })): RecordedRequest[] {
  const requests: RecordedRequest[] = [];
  const fake = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const headers = { ...(init.headers as Record<string, string> | undefined) };
    const body = init.body;
    const request: RecordedRequest = {
      url: input instanceof Request ? input.url : String(input),
      method: init.method ?? "GET",
      headers,
      body,
      json: typeof body === "string" ? (JSON.parse(body) as unknown) : undefined,
      keepalive: init.keepalive === true,
    };
    requests.push(request);
    return responder(request);
  };
  vi.stubGlobal("fetch", vi.fn(fake));
  return requests;
}

/** The one request a test expects to have been made. */
export function onlyRequest(requests: RecordedRequest[]): RecordedRequest {
  if (requests.length !== 1) throw new Error(`expected one request, saw ${requests.length}`);
  const [request] = requests;
  if (request === undefined) throw new Error("no request");
  return request;
}
