// The broker login: OAuth 2.0 authorisation code with PKCE in the system browser, finished by the
// "varnel://deriv-callback" deep link or by the redirected address pasted into the login card.

import { getCurrentDeepLinks, invokeHost, onDeepLinkOpened } from "../platform/host";
import { DERIV_OAUTH_AUTHORIZE_URL, DERIV_OAUTH_SCOPE, DERIV_OAUTH_TOKEN_URL, OAUTH_REDIRECT_URI } from "./constants";
import { readBrokerJson } from "./derivApiError";
import { LOGIN_TTL_MS, clearPendingLogin, getPendingLogin, setPendingLogin } from "./pendingLogin";
import { createOAuthState, createPkcePair } from "./pkce";
import { isTokenSet, type TokenSet } from "./tokenSet";

export const CALLBACK_HOST = "deriv-callback";

export const LOGIN_MESSAGES = {
  noPending: 'Click "Login with Deriv" first',
  expired: 'This sign-in attempt expired - click "Login with Deriv" again.',
  legacy:
    "Received a legacy Deriv redirect - this app version connects legacy accounts via Settings → API token instead, not this link.",
  noCode: 'That doesn\'t look like the redirected URL - it should contain "code="',
  stateMismatch: "OAuth state mismatch - possible CSRF, aborting login. Try again.",
  noAccessToken: "Deriv did not return an access token",
  accessDenied: 'You did not approve access in the browser. Click "Login with Deriv" to try again.',
} as const;

/** The broker's refusal of a login in words for the user; its own description otherwise. */
export function oauthErrorText(error: string, description: string | null): string {
  if (error === "access_denied") return LOGIN_MESSAGES.accessDenied;
  return description || error;
}

/**
 * Whether a callback URL answers the pending login: only then may it complete the login or put
 * its words on screen. Any page can open a "varnel" link, so a missing or other state is foreign.
 */
export function callbackMatchesPending(url: string, now: number = Date.now()): boolean {
  const pending = getPendingLogin();
  if (pending === null || !(pending.expiresAt > now)) return false;
  try {
    return new URL(url).searchParams.get("state") === pending.state;
  } catch {
    return false;
  }
}

export function authorizationUrl(clientId: string, state: string, codeChallenge: string): string {
  const query = new URLSearchParams([
    ["response_type", "code"],
    ["client_id", clientId],
    ["redirect_uri", OAUTH_REDIRECT_URI],
    ["scope", DERIV_OAUTH_SCOPE],
    ["state", state],
    ["code_challenge", codeChallenge],
    ["code_challenge_method", "S256"],
  ]);
  return `${DERIV_OAUTH_AUTHORIZE_URL}?${query.toString()}`;
}

/** Makes a new pending login and opens the broker's authorisation page in the default browser. */
export async function startBrokerLogin(clientId: string): Promise<void> {
  const pkce = await createPkcePair();
  const state = createOAuthState();
  setPendingLogin({ code_verifier: pkce.code_verifier, state, expiresAt: Date.now() + LOGIN_TTL_MS });
  await invokeHost("oauth_open_browser", { url: authorizationUrl(clientId, state, pkce.code_challenge) });
}

/** The token request; no client secret is sent (a public desktop client). */
export async function exchangeAuthorizationCode(code: string, verifier: string, clientId: string): Promise<TokenSet> {
  const body = new URLSearchParams([
    ["grant_type", "authorization_code"],
    ["client_id", clientId],
    ["code", code],
    ["redirect_uri", OAUTH_REDIRECT_URI],
    ["code_verifier", verifier],
  ]);
  const response = await fetch(DERIV_OAUTH_TOKEN_URL, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: body.toString(),
  });
  return (await readBrokerJson(response)) as TokenSet;
}

/** Checks a callback against the pending login and exchanges its code for a token set. */
export async function finishLogin(params: URLSearchParams, clientId: string): Promise<TokenSet> {
  const pending = getPendingLogin();
  if (pending === null) throw new Error(LOGIN_MESSAGES.noPending);
  if (!(pending.expiresAt > Date.now())) {
    clearPendingLogin();
    throw new Error(LOGIN_MESSAGES.expired);
  }
  const error = params.get("error");
  if (error !== null) {
    // Only the broker's answer to this login may show its text; anything else is a forgery.
    if (params.get("state") !== pending.state) throw new Error(LOGIN_MESSAGES.stateMismatch);
    // The broker has answered, so this attempt is over: the card offers a new one.
    clearPendingLogin();
    throw new Error(oauthErrorText(error, params.get("error_description")));
  }
  const code = params.get("code");
  if (code === null || code === "") {
    if (params.has("token1")) throw new Error(LOGIN_MESSAGES.legacy);
    throw new Error(LOGIN_MESSAGES.noCode);
  }
  // A forged callback must not consume the real login, so the pending login stays on a mismatch.
  if (params.get("state") !== pending.state) throw new Error(LOGIN_MESSAGES.stateMismatch);
  clearPendingLogin();
  const tokens: unknown = await exchangeAuthorizationCode(code, pending.code_verifier, clientId);
  if (!isTokenSet(tokens)) throw new Error(LOGIN_MESSAGES.noAccessToken);
  return tokens;
}

/** The part after the first "?" (the whole text when there is none) is the query. */
export function finishLoginFromText(text: string, clientId: string): Promise<TokenSet> {
  const mark = text.indexOf("?");
  return finishLogin(new URLSearchParams(mark < 0 ? text : text.slice(mark + 1)), clientId);
}

export async function finishLoginFromUrl(url: string, clientId: string): Promise<TokenSet> {
  return finishLogin(new URL(url).searchParams, clientId);
}

/** The first "varnel" URL whose host (or, without a host, path) is "deriv-callback", any case. */
export function findCallbackUrl(urls: readonly string[]): string | null {
  for (const text of urls) {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      continue;
    }
    if (url.protocol.toLowerCase() !== "varnel:") continue;
    const name = url.hostname !== "" ? url.hostname : url.pathname.replace(/^\/+/, "");
    if (name.toLowerCase() === CALLBACK_HOST) return text;
  }
  return null;
}

/** Passes every arriving (and the start-up) callback URL to the handler; resolves with the release. */
export async function watchDeepLinks(handler: (url: string) => void): Promise<() => void> {
  const deliver = (urls: readonly string[] | null) => {
    const found = urls === null ? null : findCallbackUrl(urls);
    if (found !== null) handler(found);
  };
  let release: () => void;
  try {
    release = await onDeepLinkOpened(deliver);
  } catch {
    return () => {};
  }
  try {
    deliver(await getCurrentDeepLinks());
  } catch {
    // No start-up link to read.
  }
  return release;
}
