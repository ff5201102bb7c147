import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DERIV_OAUTH_TOKEN_URL, OAUTH_REDIRECT_URI } from "./constants";
import { DerivApiError } from "./derivApiError";
import {
  LOGIN_MESSAGES,
  findCallbackUrl,
  finishLogin,
  finishLoginFromText,
  finishLoginFromUrl,
  startBrokerLogin,
  watchDeepLinks,
} from "./login";
import {
  PENDING_LOGIN_KEY,
  clearPendingLogin,
  getPendingLogin,
  isLoginPending,
  reloadPendingLogin,
  setPendingLogin,
} from "./pendingLogin";
import { installHostDouble, removeHostDouble } from "./testHost";

const CLIENT = "TestClient123";
const START = Date.UTC(2025, 0, 2, 10, 0, 0);
const TOKENS = { access_token: "a-1", refresh_token: "r-1", expires_in: 3600, scope: "trade" };

function tokenEndpoint(status = 200, body: string = JSON.stringify(TOKENS)) {
  const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response(body, { status }));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

function pend(state = "S".repeat(22), verifier = "V".repeat(43)) {
  setPendingLogin({ code_verifier: verifier, state, expiresAt: Date.now() + 180_000 });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(START);
  clearPendingLogin();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeHostDouble();
});

describe("startBrokerLogin", () => {
  it("stores a fresh PKCE login and opens the authorisation page with it", async () => {
    const host = installHostDouble();
    await startBrokerLogin(CLIENT);
    const first = getPendingLogin();
    await startBrokerLogin(CLIENT);
    const second = getPendingLogin();
    if (first === null || second === null) throw new Error("no pending login");

    expect(first.code_verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(first.state).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(second.code_verifier).not.toBe(first.code_verifier);
    expect(second.state).not.toBe(first.state);
    expect(second.expiresAt).toBe(START + 180_000);
    expect(JSON.parse(localStorage.getItem(PENDING_LOGIN_KEY) ?? "null")).toEqual(second);

    const opened = host.opened();
    expect(opened.map((o) => o.command)).toEqual(["oauth_open_browser", "oauth_open_browser"]);
    const url = new URL(opened[1]?.url ?? "");
    expect([...url.searchParams.keys()]).toEqual([
      "response_type",
      "client_id",
      "redirect_uri",
      "scope",
      "state",
      "code_challenge",
      "code_challenge_method",
    ]);
    expect(url.pathname).toBe("/oauth2/auth");
    expect(url.searchParams.get("client_id")).toBe(CLIENT);
    expect(url.searchParams.get("redirect_uri")).toBe(OAUTH_REDIRECT_URI);
    expect(url.searchParams.get("scope")).toBe("trade");
    expect(url.searchParams.get("state")).toBe(second.state);
    // The challenge is SHA-256 of the verifier, Base64url.
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(second.code_verifier)));
    const expected = btoa(String.fromCharCode(...digest))
      .replace(/\+/g, "-")
      .replace(/\//g, "_")
      .replace(/=+$/, "");
    expect(url.searchParams.get("code_challenge")).toBe(expected);
    expect(url.searchParams.get("code_challenge_method")).toBe("S256");
  });

  it("keeps the new pending login when the browser cannot be opened", async () => {
    installHostDouble({ openFails: true });
    await expect(startBrokerLogin(CLIENT)).rejects.toBe("no application is set to open this address");
    expect(isLoginPending()).toBe(true);
  });
});

describe("pending login storage", () => {
  it.each([
    ["a valid record", JSON.stringify({ code_verifier: "v", state: "s", expiresAt: START + 1 }), true],
    ["not JSON", "{oops", false],
    ["an empty verifier", JSON.stringify({ code_verifier: "", state: "s", expiresAt: START + 1 }), false],
    ["no state", JSON.stringify({ code_verifier: "v", expiresAt: START + 1 }), false],
    ["no expiry", JSON.stringify({ code_verifier: "v", state: "s" }), false],
  ])("after a reload, %s gives a pending login: %s", (_name, stored, expected) => {
    localStorage.setItem(PENDING_LOGIN_KEY, stored);
    reloadPendingLogin();
    expect(getPendingLogin() !== null).toBe(expected);
  });
});

describe("finishLogin", () => {
  it.each([
    ["no pending login", null, "code=c&state=S", LOGIN_MESSAGES.noPending],
    ["error with description", "S", "error=server_error&error_description=Try+again+later&state=S", "Try again later"],
    ["error alone", "S", "error=invalid_scope&state=S", "invalid_scope"],
    ["access denied", "S", "error=access_denied&error_description=The+user+denied+access&state=S", LOGIN_MESSAGES.accessDenied],
    // Only the answer to this login may show its text.
    ["error with another state", "S", "error=x&error_description=Call+0800+now&state=T", LOGIN_MESSAGES.stateMismatch],
    ["error without a state", "S", "error=x&error_description=Call+0800+now", LOGIN_MESSAGES.stateMismatch],
    ["legacy redirect", "S", "acct1=CR1&token1=abc&cur1=USD", LOGIN_MESSAGES.legacy],
    ["no code", "S", "state=S", LOGIN_MESSAGES.noCode],
    ["another state", "S", "code=c&state=T", LOGIN_MESSAGES.stateMismatch],
  ])("fails for %s without calling the broker", async (_name, state, query, message) => {
    const fetchMock = tokenEndpoint();
    if (state !== null) pend(state);
    await expect(finishLogin(new URLSearchParams(query), CLIENT)).rejects.toThrow(message);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("ends the pending login when the broker answers it with an error", async () => {
    pend("S");
    await expect(finishLogin(new URLSearchParams("error=access_denied&state=S"), CLIENT)).rejects.toThrow(
      LOGIN_MESSAGES.accessDenied,
    );
    expect(getPendingLogin()).toBeNull();
    expect(localStorage.getItem(PENDING_LOGIN_KEY)).toBeNull();
  });

  it("keeps the pending login after a state mismatch so the real callback still completes", async () => {
    tokenEndpoint();
    pend("S");
    await expect(finishLogin(new URLSearchParams("code=c&state=forged"), CLIENT)).rejects.toThrow(LOGIN_MESSAGES.stateMismatch);
    await expect(finishLogin(new URLSearchParams("code=c&state=S"), CLIENT)).resolves.toEqual(TOKENS);
  });

  it("exchanges the code with the verifier and uses the pending login once", async () => {
    const fetchMock = tokenEndpoint();
    pend("S", "the-verifier");
    await expect(finishLogin(new URLSearchParams("code=the-code&state=S"), CLIENT)).resolves.toEqual(TOKENS);
    expect(localStorage.getItem(PENDING_LOGIN_KEY)).toBeNull();
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe(DERIV_OAUTH_TOKEN_URL);
    expect(init?.method).toBe("POST");
    expect(new Headers(init?.headers).get("Content-Type")).toBe("application/x-www-form-urlencoded");
    expect(Object.fromEntries(new URLSearchParams(init?.body as string))).toEqual({
      grant_type: "authorization_code",
      client_id: CLIENT,
      code: "the-code",
      redirect_uri: OAUTH_REDIRECT_URI,
      code_verifier: "the-verifier",
    });
    await expect(finishLogin(new URLSearchParams("code=the-code&state=S"), CLIENT)).rejects.toThrow(LOGIN_MESSAGES.noPending);
  });

  it.each([
    [2 * 60_000 + 59_000, "completes"],
    [3 * 60_000, "expired"],
  ])("a callback %i ms after the start %s", async (after, outcome) => {
    tokenEndpoint();
    pend("S");
    vi.setSystemTime(START + after);
    const result = finishLogin(new URLSearchParams("code=c&state=S"), CLIENT);
    if (outcome === "completes") {
      await expect(result).resolves.toEqual(TOKENS);
    } else {
      await expect(result).rejects.toThrow(LOGIN_MESSAGES.expired);
      expect(localStorage.getItem(PENDING_LOGIN_KEY)).toBeNull();
      expect(getPendingLogin()).toBeNull();
    }
  });

  it.each([
    ["an error object", 400, JSON.stringify({ error: { message: "Code already used" } }), "Code already used"],
    ["a top-level message", 400, JSON.stringify({ error: "invalid_grant", message: "Bad verifier" }), "Bad verifier"],
    [
      "the documented OAuth error",
      400,
      JSON.stringify({ error: "invalid_grant", error_description: "PKCE verification failed" }),
      "PKCE verification failed",
    ],
    ["a body that is not JSON", 400, "<html>nope</html>", "Deriv API error (400)"],
    ["a server error without a body", 502, "", "Deriv API error (502)"],
  ])("a failed exchange with %s fails with DerivApiError and consumes the login", async (_name, status, body, message) => {
    tokenEndpoint(status, body);
    pend("S");
    const error: unknown = await finishLogin(new URLSearchParams("code=c&state=S"), CLIENT).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DerivApiError);
    expect(error).toMatchObject({ message, code: status });
    expect(getPendingLogin()).toBeNull();
  });

  it("fails when the answer carries no access token", async () => {
    tokenEndpoint(200, JSON.stringify({ token_type: "Bearer" }));
    pend("S");
    await expect(finishLogin(new URLSearchParams("code=c&state=S"), CLIENT)).rejects.toThrow(LOGIN_MESSAGES.noAccessToken);
  });
});

describe("finishing from pasted text or a URL", () => {
  it.each([
    ["the relay page address", `${OAUTH_REDIRECT_URI}?code=c&state=S`],
    ["any text before the first ?", "garbage words ?code=c&state=S"],
    ["a bare query", "code=c&state=S"],
  ])("completes from %s", async (_name, text) => {
    tokenEndpoint();
    pend("S");
    await expect(finishLoginFromText(text, CLIENT)).resolves.toEqual(TOKENS);
  });

  it("fails with the URL parser's error for a text that is not a URL", async () => {
    pend("S");
    await expect(finishLoginFromUrl("not a url", CLIENT)).rejects.toBeInstanceOf(TypeError);
  });
});

describe("findCallbackUrl", () => {
  it.each([
    [["varnel://deriv-callback?code=1"], "varnel://deriv-callback?code=1"],
    [["varnel:deriv-callback?code=1"], "varnel:deriv-callback?code=1"],
    [["varnel:/deriv-callback?code=1"], "varnel:/deriv-callback?code=1"],
    [["VARNEL://DERIV-CALLBACK?code=1"], "VARNEL://DERIV-CALLBACK?code=1"],
    [["varnel://other?code=1"], null],
    [["https://deriv-callback/?code=1"], null],
    [
      ["::not a url", "varnel://other", "varnel://deriv-callback?code=2", "varnel://deriv-callback?code=3"],
      "varnel://deriv-callback?code=2",
    ],
    [[], null],
  ])("%j → %s", (urls, expected) => {
    expect(findCallbackUrl(urls)).toBe(expected);
  });
});

describe("watchDeepLinks", () => {
  it("hands over the start-up link and every later callback, until released", async () => {
    const host = installHostDouble({ deepLinks: ["varnel://deriv-callback?code=start"] });
    const seen: string[] = [];
    const release = await watchDeepLinks((url) => seen.push(url));
    host.emitDeepLink("varnel://something-else");
    host.emitDeepLink("varnel:deriv-callback?code=later");
    release();
    host.emitDeepLink("varnel://deriv-callback?code=after-release");
    expect(seen).toEqual(["varnel://deriv-callback?code=start", "varnel:deriv-callback?code=later"]);
  });

  it("resolves with a harmless release when the host is missing", async () => {
    const release = await watchDeepLinks(() => {});
    expect(() => release()).not.toThrow();
  });
});
