// A fake Varnel server for unit tests of the account modules: answers by method and path, records
// every request, and lets a test replace single answers.
import { installFakeFetch, jsonResponse, type RecordedRequest } from "./apiFakeFetch";
import type { AccountStatus, User } from "./apiTypes";

export type Answer = (request: RecordedRequest) => Response | Promise<Response>;

export const TEST_USER: User = { id: 7, name: "Ada Trader", email: "ada@example.com", role: "user" };
export const TEST_ADMIN: User = { id: 1, name: "Varnel Admin", email: "admin@example.com", role: "admin" };

export function activeStatus(extra: Partial<AccountStatus> = {}): AccountStatus {
  return { status: "active", broadcasts: [], favorite_symbol: "BOOM500", ...extra };
}

export interface FakeServer {
  requests: RecordedRequest[];
  /** Replaces the answer for "METHOD /path" (the path without the query). */
  on: (route: string, answer: Answer) => void;
  /** The requests made to one route. */
  calls: (route: string) => RecordedRequest[];
}

function routeOf(request: RecordedRequest): string {
  const path = new URL(request.url).pathname.replace(/^\/api/, "");
  return `${request.method} ${path}`;
}

export function installFakeServer(): FakeServer {
  const answers = new Map<string, Answer>([
    ["POST /auth/login", () => jsonResponse({ token: "jwt-user", user: TEST_USER })],
    ["POST /auth/register", () => jsonResponse({ token: "jwt-new", user: TEST_USER })],
    ["GET /account/status", () => jsonResponse(activeStatus())],
    ["GET /meta/version", () => jsonResponse({ config_version: 1 })],
    ["GET /meta/detect_country", () => jsonResponse({ code: "MT", name: "Malta" })],
    ["GET /documents", () => jsonResponse({ content: "Be careful.\nTrade small.", version: 3, accepted: true })],
  ]);
  const requests = installFakeFetch((request) => {
    const answer = answers.get(routeOf(request));
    return answer ? answer(request) : jsonResponse({ ok: true });
  });
  return {
    requests,
    on: (route, answer) => answers.set(route, answer),
    calls: (route) => requests.filter((r) => routeOf(r) === route),
  };
}

export function errorAnswer(status: number, code: string, message: string): Answer {
  return () => jsonResponse({ error: { code, message } }, status);
}
