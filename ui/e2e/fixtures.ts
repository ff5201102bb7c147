import { expect, type APIRequestContext, type Page } from "@playwright/test";
import { createHash, randomBytes } from "node:crypto";
import { CONFIG, LOCAL_BROKER_PORT, LOCAL_SERVER_PORT } from "../config";

// Shared steps of the browser tests: talking to the Varnel server the global set-up started, and
// entering the application as a signed-in user whose terms are accepted.

export const SERVER = `http://127.0.0.1:${LOCAL_SERVER_PORT}`;
export const SEED_USER = { email: "user@varnel.local", password: "user-pass-1" };

export interface Session {
  token: string;
  user: { id: number; name: string; email: string; role: string };
}

async function ok<T>(response: Awaited<ReturnType<APIRequestContext["get"]>>, what: string): Promise<T> {
  expect(response.ok(), `${what}: ${response.status()} ${await response.text()}`).toBe(true);
  return (await response.json()) as T;
}

export async function apiLogin(request: APIRequestContext, email: string, password: string): Promise<Session> {
  return ok<Session>(await request.post(`${SERVER}/api/auth/login`, { data: { email, password } }), "login");
}

export async function apiRegister(
  request: APIRequestContext,
  email: string,
  password: string,
  first = "Test",
  last = "Trader",
): Promise<Session> {
  const data = { email, password, first_name: first, last_name: last };
  return ok<Session>(await request.post(`${SERVER}/api/auth/register`, { data }), "register");
}

/** Accepts the terms version in force for the signed-in user. */
export async function apiAcceptTerms(request: APIRequestContext, token: string): Promise<void> {
  const headers = { Authorization: `Bearer ${token}` };
  const doc = await ok<{ version: number }>(await request.get(`${SERVER}/api/documents?key=terms`, { headers }), "terms");
  await ok(await request.post(`${SERVER}/api/documents/accept`, { headers, data: { version: doc.version } }), "accept terms");
}

/** A fresh address for a test's own account, so tests never share state on the server. */
export function uniqueEmail(tag: string): string {
  return `${tag}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.com`;
}

/** The community invitation's key; "never" keeps it from covering the screens a test works on. */
export const COMMUNITY_PROMPT_KEY = "varnel_tg_nudge";

/**
 * Puts the session into the page's storage before its first load (once per tab, so reloads keep it
 * like a real restart would). The user has already turned the community invitation down unless
 * `communityPrompt` asks for it.
 */
export async function storeSignInBeforeLoad(
  page: Page,
  session: Session,
  options: { communityPrompt?: boolean } = {},
): Promise<void> {
  await page.addInitScript(
    ({ token, user, promptKey, prompt }) => {
      if (sessionStorage.getItem("__varnel_e2e_signed_in") !== null) return;
      sessionStorage.setItem("__varnel_e2e_signed_in", "1");
      localStorage.setItem("varnel_jwt", token);
      localStorage.setItem("varnel_user", JSON.stringify(user));
      if (!prompt) localStorage.setItem(promptKey, "never");
    },
    { token: session.token, user: session.user, promptKey: COMMUNITY_PROMPT_KEY, prompt: options.communityPrompt === true },
  );
}

/**
 * Starts the page signed in as the seeded user with the terms accepted: the session is stored the
 * way the sign-in screen stores it, once per tab, so reloads keep it like a real restart would.
 */
export async function signInSeedUser(
  page: Page,
  options: { broker?: boolean; communityPrompt?: boolean } = {},
): Promise<Session> {
  const session = await apiLogin(page.request, SEED_USER.email, SEED_USER.password);
  await apiAcceptTerms(page.request, session.token);
  // The application needs a broker session; the seed user's is the simulator's "alice".
  if (options.broker !== false) await connectBrokerSession(page, session);
  await storeSignInBeforeLoad(page, session, { communityPrompt: options.communityPrompt });
  return session;
}

/** Signs in through the sign-in screen and accepts the terms if they are asked for. */
export async function signInThroughScreen(page: Page, email: string, password: string): Promise<void> {
  await page.getByLabel("Email", { exact: true }).fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await passTermsIfAsked(page);
}

/**
 * What the window shows once the account gate is passed: the shell, or, while the user has no
 * broker session, the shell's Deriv connect veil.
 */
export function pastTheGate(page: Page) {
  return page
    .getByRole("navigation", { name: "Main navigation" })
    .or(page.getByRole("heading", { name: "Connect your Deriv account" }));
}

export async function passTermsIfAsked(page: Page): Promise<void> {
  const terms = page.getByRole("heading", { name: "Terms and Conditions" });
  await expect(terms.or(pastTheGate(page))).toBeVisible();
  if (await terms.isVisible()) {
    await page.getByLabel("I have read and accept the Terms and Conditions.").check();
    await page.getByRole("button", { name: "Proceed" }).click();
  }
  await expect(pastTheGate(page)).toBeVisible();
}

export const BROKER = `http://127.0.0.1:${LOCAL_BROKER_PORT}`;

const base64Url = (bytes: Buffer): string => bytes.toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

/** A token set for a simulator login, obtained through its OAuth flow (approved through the control API). */
export async function brokerTokenSet(request: APIRequestContext, login = "alice"): Promise<Record<string, unknown>> {
  const verifier = base64Url(randomBytes(32));
  const form = {
    response_type: "code",
    client_id: CONFIG.derivClientId,
    redirect_uri: CONFIG.loginRelayUrl,
    scope: "trade",
    state: base64Url(randomBytes(16)),
    code_challenge: base64Url(createHash("sha256").update(verifier).digest()),
    code_challenge_method: "S256",
    login,
    decision: "approve",
  };
  const approved = await ok<{ redirect_to: string }>(await request.post(`${BROKER}/oauth2/auth/approve`, { form }), "approve");
  const code = new URL(approved.redirect_to).searchParams.get("code") ?? "";
  const tokenForm = {
    grant_type: "authorization_code",
    client_id: CONFIG.derivClientId,
    code,
    redirect_uri: CONFIG.loginRelayUrl,
    code_verifier: verifier,
  };
  return ok<Record<string, unknown>>(await request.post(`${BROKER}/oauth2/token`, { form: tokenForm }), "token");
}

/**
 * Puts a broker token set for `login` into the host double's secure store once per tab, as a
 * completed broker login leaves it, so the application restores the session when it opens.
 * Needs the host double installed before it.
 */
export async function connectBrokerSession(page: Page, session: Session, login = "alice"): Promise<void> {
  const tokens = await brokerTokenSet(page.request, login);
  await page.addInitScript(
    ({ userId, tokenSet, clientId }) => {
      if (sessionStorage.getItem("__varnel_e2e_broker") !== null) return;
      sessionStorage.setItem("__varnel_e2e_broker", "1");
      const host = (
        window as unknown as { __VARNEL_HOST__?: { invoke(c: string, a: Record<string, unknown>): Promise<unknown> } }
      ).__VARNEL_HOST__;
      if (!host) return;
      void host.invoke("secure_store_set", { key: `deriv_token_set:${userId}`, value: tokenSet });
      void host.invoke("secure_store_set", { key: `deriv_identity:${userId}`, value: clientId });
    },
    { userId: session.user.id, tokenSet: JSON.stringify(tokens), clientId: CONFIG.derivClientId },
  );
}

/**
 * From the trade screen: chooses the account of the "Demo" pill, sizes 0.10 lots with the suggested
 * session target and loss limit, places "Buy ×5" on the selected market and waits for five live trades.
 */
export async function placeDemoBatchOfFive(page: Page): Promise<void> {
  const demoPill = page.locator(".topbar").getByRole("button", { name: /^Demo/ });
  await demoPill.click();
  await expect(demoPill).toHaveAttribute("aria-pressed", "true");
  const card = page.getByTestId("place-trades");
  await expect(page.getByTestId("preview-price")).not.toHaveText("—");
  // Choosing a lot size fills in the suggested session target and loss limit.
  await card.getByRole("button", { name: "0.25", exact: true }).click();
  await card.getByRole("button", { name: "0.10", exact: true }).click();
  await expect(card.getByLabel("Stop when loss reaches ($)")).not.toHaveValue("");
  await card.getByRole("button", { name: "Buy ×5" }).click();
  await expect(page.getByTestId("trade-list").locator(".trade-list-row[data-live='true']")).toHaveCount(5);
}
