// The broker session in Node over real sockets against the broker simulator's fault controls: a
// reconnect that meets a broker refusing everything for a while keeps trying until it is back,
// and one whose tokens are refused ends the session as expired instead of hanging on.
import WebSocket from "ws";
import type { AuthRecord } from "./sessionTypes";
import { simPost, simTokenSet } from "../test/brokerSimAccount";
import { startBrokerSim, type StandIn } from "../test/standins";
import { createBrokerRest } from "./brokerRest";
import { BrokerSession, SESSION_EXPIRED_MESSAGE, type SessionFlags } from "./brokerSession";
import { DerivWsClient } from "./derivWs";
import type { TokenVault } from "./tokenVault";

const CLIENT_ID = "IntegrationClient0001";
const REDIRECT = "https://varnel.test/deriv-callback";
const WAIT_MS = 40_000;

let sim: StandIn;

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
  await session.connectWithTokenSet(await simTokenSet(sim, { clientId: CLIENT_ID, redirect: REDIRECT }));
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
  await simPost(sim, "/control/reset");
});

describe("the account socket against a faulty broker", () => {
  it("keeps reconnecting while the broker refuses everything for 8 s, then streams again", async () => {
    const { client, session, seen, ticks } = await openSession();
    expect(client.status).toBe("connected");

    await simPost(sim, "/control/refuse", { ms: 8000 });
    await simPost(sim, "/control/drop");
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

    await simPost(sim, "/control/expire-tokens");
    await simPost(sim, "/control/rest-fail", { status: 400, count: 1, path: "/oauth2/token" });
    await simPost(sim, "/control/drop");

    await eventually("the expired session", () => seen.flags.sessionExpired === true);
    expect(seen.auth).toBeNull();
    expect(seen.toasts).toEqual([SESSION_EXPIRED_MESSAGE]);
    expect(store.size).toBe(0);
    expect(client.status).toBe("disconnected");
  });
});
