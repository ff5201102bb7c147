// What the integration tests do at the broker simulator before they test anything: control calls,
// and a token set for one of its seeded logins through its OAuth flow (approved through the control
// API, as the approval page would).
import { createHash, randomBytes } from "node:crypto";
import type { StandIn } from "./standins";

const base64Url = (bytes: Buffer): string => bytes.toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

/** The JSON body of a 2xx answer; any other status fails with the answer's text. */
async function answerOf(res: Response): Promise<unknown> {
  if (!res.ok) throw new Error(`${new URL(res.url).pathname}: ${res.status} ${await res.text()}`);
  return res.json();
}

/** POSTs JSON to the simulator (the control API); fails on any status but 2xx. */
export async function simPost(sim: StandIn, path: string, body: Record<string, unknown> = {}): Promise<unknown> {
  const res = await fetch(`${sim.httpBase}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

export interface SimTokenAnswer {
  access_token: string;
  refresh_token: string;
  token_type: string;
  expires_in: number;
  scope: string;
  [field: string]: unknown;
}

/** Tokens for `login` of the client registered with `--oauth-client clientId=redirect`. */
export async function simTokenSet(
  sim: StandIn,
  { clientId, redirect, login = "alice" }: { clientId: string; redirect: string; login?: string },
): Promise<SimTokenAnswer> {
  const verifier = base64Url(randomBytes(32));
  const approve = new URLSearchParams({
    response_type: "code",
    client_id: clientId,
    redirect_uri: redirect,
    scope: "trade",
    state: base64Url(randomBytes(16)),
    code_challenge: base64Url(createHash("sha256").update(verifier).digest()),
    code_challenge_method: "S256",
    login,
    decision: "approve",
  });
  const approved = (await answerOf(await fetch(`${sim.httpBase}/oauth2/auth/approve`, { method: "POST", body: approve }))) as {
    redirect_to: string;
  };
  const form = new URLSearchParams({
    grant_type: "authorization_code",
    client_id: clientId,
    code: new URL(approved.redirect_to).searchParams.get("code") ?? "",
    redirect_uri: redirect,
    code_verifier: verifier,
  });
  return (await answerOf(await fetch(`${sim.httpBase}/oauth2/token`, { method: "POST", body: form }))) as SimTokenAnswer;
}
