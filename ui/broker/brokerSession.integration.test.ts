// The broker session in Node over real sockets against the broker simulator's fault controls: a
// reconnect that meets a broker refusing everything for a while keeps trying until it is back,
// and one whose tokens are refused ends the session as expired instead of hanging on.
import { createHash, randomBytes } from "node:crypto";
import WebSocket from "ws";
import type { AuthRecord } from "./sessionTypes";
import { startBrokerSim, type StandIn } from "../test/standins";
import { createBrokerRest } from "./brokerRest";
import { BrokerSession, SESSION_EXPIRED_MESSAGE, type SessionFlags } from "./brokerSession";
import { DerivWsClient } from "./derivWs";
import type { TokenSet } from "./tokenSet";
import type { TokenVault } from "./tokenVault";

const CLIENT_ID = "IntegrationClient0001";
const REDIRECT = "https://varnel.test/deriv-callback";
const WAIT_MS = 40_000;

let sim: StandIn;

const base64Url = (bytes: Buffer): string => bytes.toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

async function post(path: string, body: Record<string, unknown> = {}): Promise<unknown> {
  const res = await fetch(`${sim.httpBase}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

/** A token set for "alice" through the simulator's OAuth flow. */
async function tokenSet(): Promise<TokenSet> {
  const verifier = base64Url(randomBytes(32));
  const approve = new URLSearchParams({
    response_type: "code",
    client_id: CLIENT_ID,
    redirect_uri: REDIRECT,
    scope: "trade",
    state: base64Url(randomBytes(16)),
    code_challenge: base64Url(createHash("sha256").update(verifier).digest()),
    code_challenge_method: "S256",
    login: "alice",
    decision: "approve",
  });
  const approved = (await (await fetch(`${sim.httpBase}/oauth2/auth/approve`, { method: "POST", body: approve })).json()) as {
    redirect_to: string;
  };
  const code = new URL(approved.redirect_to).searchParams.get("code") ?? "";
  const form = new URLSearchParams({
    grant_type: "authorization_code",
    client_id: CLIENT_ID,
    code,
    redirect_uri: REDIRECT,
    code_verifier: verifier,
  });
  return (await (await fetch(`${sim.httpBase}/oauth2/token`, { method: "POST", body: form })).json()) as TokenSet;
}

function memoryStorage(): Storage {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, v),
  };
}

/** Polls until the check holds; fails with the description and the simulator's last lines. */
async function eventually(what: string, check: () => boolean): Promise<void> {
  const deadline = Date.now() + WAIT_MS;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; simulator said:\n${sim.output().slice(-800)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openSession() {
  const quiet = { info: () => {}, warn: () => {}, error: (...a: unknown[]) => console.error(...a) };
  const client = new DerivWsClient({
    WebSocketImpl: WebSocket,
    publicUrl: `${sim.wsBase}/trading/v1/options/ws/public`,
    log: quiet,
  });
  const store = new Map<string, string>();
  const vault: TokenVault = {
    saveSecret: async (k, v) => (store.set(k, v), "memory"),
    loadSecret: async (k) => store.get(k) ?? null,
    deleteSecret: async (k) => void store.delete(k),
  };
  const seen = { auth: null as AuthRecord | null, flags: {} as SessionFlags, toasts: [] as string[] };
  const session = new BrokerSession({
    clientId: CLIENT_ID,
    vault,
    rest: createBrokerRest({ restBase: sim.httpBase, tokenUrl: `${sim.httpBase}/oauth2/token`, clientId: CLIENT_ID }),
    socket: client,
    vendor: {
      derivBind: async () => ({ ok: true }),
      derivSync: async () => ({}),
      derivDisconnect: async () => ({}),
      telemetryLog: async () => ({}),
    },
    storage: memoryStorage(),
    user: () => ({ id: 1, role: "user" }),
    simAccount: () => null,
    view: {
      setAuth: (a) => void (seen.auth = a),
      setActiveLogin: () => {},
      setBalances: () => {},
      setFlags: (f) => void (seen.flags = { ...seen.flags, ...f }),
      toast: (msg) => (seen.toasts.push(msg), 1),
      dismissToast: () => {},
      goToDashboard: () => {},
      startBalanceStream: () => {},
      stopBalanceStream: () => {},
    },
  });
  await session.connectWithTokenSet(await tokenSet());
  let ticks = 0;
  await client.subscribe({ ticks: "BOOM500" }, () => void (ticks += 1));
  return { client, session, seen, store, ticks: () => ticks };
}

beforeAll(async () => {
  sim = await startBrokerSim(["--tick-ms", "50", "--seed", "11", "--oauth-client", `${CLIENT_ID}=${REDIRECT}`]);
});

afterAll(async () => {
  await sim?.stop();
});

afterEach(async () => {
  await post("/control/reset");
});

describe("the account socket against a faulty broker", () => {
  it("keeps reconnecting while the broker refuses everything for 8 s, then streams again", async () => {
    const { client, session, seen, ticks } = await openSession();
    expect(client.status).toBe("connected");

    await post("/control/refuse", { ms: 8000 });
    await post("/control/drop");
    await eventually("the drop", () => client.status !== "connected");
    const refusedAt = Date.now();

    await eventually("the socket back after the refusals", () => client.status === "connected");
    expect(Date.now() - refusedAt).toBeGreaterThanOrEqual(7000);
    const before = ticks();
    await eventually("ticks after the reconnect", () => ticks() > before + 2);
    expect(seen.auth?.loginid).toBe("CR100001");
    expect(seen.flags.sessionExpired).toBeFalsy();
    session.closeBrokerSession();
  });

  it("ends the session as expired when the broker refuses its tokens", async () => {
    const { client, seen, store } = await openSession();

    await post("/control/expire-tokens");
    await post("/control/rest-fail", { status: 400, count: 1, path: "/oauth2/token" });
    await post("/control/drop");

    await eventually("the expired session", () => seen.flags.sessionExpired === true);
    expect(seen.auth).toBeNull();
    expect(seen.toasts).toEqual([SESSION_EXPIRED_MESSAGE]);
    expect(store.size).toBe(0);
    expect(client.status).toBe("disconnected");
  });
});
