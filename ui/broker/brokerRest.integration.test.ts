// The broker's REST and OAuth calls in Node against the broker simulator: what each refusal's body
// says reaches the user as the broker's reason, each answer is classified as an expired login, an
// account that cannot be opened or a passing fault, and two refreshes that meet together spend the
// rotating refresh token once.
import { simPost, simTokenSet } from "../test/brokerSimAccount";
import { startBrokerSim, type StandIn } from "../test/standins";
import { AccountUnavailableError, classifyRestoreFailure, type RestoreFailure } from "./accounts";
import { createBrokerRest, type BrokerRest } from "./brokerRest";
import { BrokerSession } from "./brokerSession";
import { DerivApiError } from "./derivApiError";
import type { TokenSet } from "./tokenSet";
import type { TokenVault } from "./tokenVault";

const CLIENT_ID = "RestIntegrationClient1";
const REDIRECT = "https://varnel.test/deriv-callback";

let sim: StandIn;
let rest: BrokerRest;

beforeAll(async () => {
  sim = await startBrokerSim(["--tick-ms", "50", "--seed", "5", "--oauth-client", `${CLIENT_ID}=${REDIRECT}`]);
  rest = createBrokerRest({ restBase: sim.httpBase, tokenUrl: `${sim.httpBase}/oauth2/token`, clientId: CLIENT_ID });
});

afterAll(async () => {
  await sim?.stop();
});

afterEach(async () => {
  await simPost(sim, "/control/reset");
});

const tokens = () => simTokenSet(sim, { clientId: CLIENT_ID, redirect: REDIRECT });

/** A session with an in-memory vault, enough to run its token refresh and account calls. */
function sessionWith(store: Map<string, string>, toasts: string[] = []): BrokerSession {
  const vault: TokenVault = {
    saveSecret: async (k, v) => (store.set(k, v), "memory"),
    loadSecret: async (k) => store.get(k) ?? null,
    deleteSecret: async (k) => void store.delete(k),
  };
  return new BrokerSession({
    clientId: CLIENT_ID,
    vault,
    rest,
    socket: { status: "disconnected", onStatus: () => () => {}, connectOtp: () => {}, connectPublic: () => {}, logout: () => {} },
    vendor: {
      derivBind: async () => ({}),
      derivSync: async () => ({}),
      derivDisconnect: async () => ({}),
      telemetryLog: async () => ({}),
    },
    storage: localStorageStandIn(),
    user: () => ({ id: 1, role: "user" }),
    simAccount: () => null,
    view: {
      setAuth: () => {},
      setActiveLogin: () => {},
      setBalances: () => {},
      setFlags: () => {},
      toast: (msg) => (toasts.push(msg), 1),
      dismissToast: () => {},
      goToDashboard: () => {},
      startBalanceStream: () => {},
      stopBalanceStream: () => {},
    },
  });
}

function localStorageStandIn(): Storage {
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

interface Row {
  name: string;
  /** A fault the simulator is told to make first, if any. */
  fault?: { status: number; path: string };
  call: (set: TokenSet) => Promise<unknown>;
  status: number;
  message: string;
  brokerCode: string;
  reading: RestoreFailure;
}

// Request, the simulator's answer, and the client's reading of it.
const ROWS: Row[] = [
  {
    name: "account list with an unknown token",
    call: () => rest.listAccounts("made-up"),
    status: 401,
    message: "The access token is invalid.",
    brokerCode: "InvalidToken",
    reading: "expired",
  },
  {
    name: "account list while the broker is overloaded",
    fault: { status: 503, path: "/trading/v1/options/accounts" },
    call: (set) => rest.listAccounts(set.access_token),
    status: 503,
    message: "Simulated failure (503).",
    brokerCode: "ServerError",
    reading: "retry",
  },
  {
    name: "account list over the rate limit",
    fault: { status: 429, path: "/trading/v1/options/accounts" },
    call: (set) => rest.listAccounts(set.access_token),
    status: 429,
    message: "Simulated failure (429).",
    brokerCode: "RateLimit",
    reading: "retry",
  },
  {
    name: "one-time address of another login's account",
    call: (set) => rest.requestOtpUrl("CR100002", set.access_token),
    status: 404,
    message: "No such account on this login.",
    brokerCode: "AccountNotFound",
    // The session reads a 404 of this call as an account it cannot open (below).
    reading: "expired",
  },
  {
    name: "refresh with a made-up refresh token",
    call: () => rest.refreshTokens("made-up"),
    status: 400,
    message: "Invalid refresh token",
    brokerCode: "invalid_grant",
    reading: "expired",
  },
  {
    name: "refresh while the token endpoint fails",
    fault: { status: 500, path: "/oauth2/token" },
    call: (set) => rest.refreshTokens(String(set.refresh_token)),
    status: 500,
    message: "Simulated failure (500).",
    brokerCode: "server_error",
    reading: "retry",
  },
];

describe("refusals of the broker's REST and OAuth calls", () => {
  it.each(ROWS.map((r) => [r.name, r] as const))("%s", async (_name, row) => {
    const set = (await tokens()) as TokenSet;
    if (row.fault) await simPost(sim, "/control/rest-fail", { ...row.fault, count: 1 });
    const error: unknown = await row.call(set).then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(DerivApiError);
    expect(error).toMatchObject({ code: row.status, message: row.message, brokerCode: row.brokerCode });
    expect(classifyRestoreFailure(error)).toBe(row.reading);
  });

  it("a one-time address the broker refuses names the account as unavailable, keeping the login", async () => {
    const store = new Map<string, string>();
    const toasts: string[] = [];
    const session = sessionWith(store, toasts);
    const set = (await tokens()) as TokenSet;
    await simPost(sim, "/control/rest-fail", { status: 404, count: 1, path: "/trading/v1/options/accounts/CR100001/otp" });
    const error: unknown = await session.openAccountSocket("CR100001", set).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AccountUnavailableError);
    expect((error as Error).message).toBe("This account is not available: Simulated failure (404).");
    expect(classifyRestoreFailure(error)).toBe("unavailable");
  });
});

describe("token refreshes that meet together", () => {
  it("spend the rotating refresh token once, so neither withdraws the other's tokens", async () => {
    const store = new Map<string, string>();
    const session = sessionWith(store);
    const set = (await tokens()) as TokenSet;
    await simPost(sim, "/control/expire-tokens");

    const [first, second] = await Promise.all([
      session.withTokenRefresh(set, (token) => rest.listAccounts(token)),
      session.withTokenRefresh({ ...set }, (token) => rest.listAccounts(token)),
    ]);
    expect(first.result.map((a) => a.account_id)).toEqual(["CR100001", "VRTC200001"]);
    expect(second.set.access_token).toBe(first.set.access_token);
    expect(first.set.refresh_token).not.toBe(set.refresh_token);
    // Had the spent refresh token been sent again, the broker would have withdrawn every token of
    // this sign-in; the refreshed one still works, and so does its refresh token.
    expect((await rest.listAccounts(first.set.access_token)).length).toBe(2);
    await expect(rest.refreshTokens(String(first.set.refresh_token))).resolves.toHaveProperty("access_token");
  });
});
