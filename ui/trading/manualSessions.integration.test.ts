// Manual sessions on the broker's engine over a real account socket against the broker simulator: a
// batch closed at its session target after a spike, and a buy whose answer was lost with the
// connection found in the portfolio and taken into its session.
import WebSocket from "ws";
import { BrokerError } from "../broker/brokerError";
import { createBrokerRest } from "../broker/brokerRest";
import { DerivWsClient } from "../broker/derivWs";
import { simPost, simTokenSet } from "../test/brokerSimAccount";
import { startBrokerSim, type StandIn } from "../test/standins";
import { createLiveEngine, type LiveEngineClient } from "./liveEngine";
import { ManualSessions } from "./manualSessions";
import { MemoryRunningSessions, order } from "./manualSessionsFixture";
import type { ManualSessionsDeps } from "./manualSessionTypes";
import type { ExecutionEngine, SessionRecord } from "./types";

const CLIENT_ID = "ManualSessionsClient01";
const REDIRECT = "https://varnel.test/deriv-callback";
const ACCOUNT = "CR100001"; // alice's real account
const WAIT_MS = 10_000;

let sim: StandIn;
let client: DerivWsClient;
let engine: ExecutionEngine;
/** The buy (counted from 1) that reaches the broker but whose answer is lost as with a dropped connection. */
let loseBuyAnswer = 0;
let buys = 0;
const lostContracts: string[] = [];

async function eventually(what: string, check: () => boolean): Promise<void> {
  const deadline = Date.now() + WAIT_MS;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; simulator said:\n${sim.output().slice(-800)}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function controller(): { sessions: ManualSessions; toasts: string[]; journal: SessionRecord[]; store: MemoryRunningSessions } {
  const toasts: string[] = [];
  const journal: SessionRecord[] = [];
  const store = new MemoryRunningSessions();
  const deps: ManualSessionsDeps = {
    engine: () => engine,
    isSimulated: () => false,
    loginId: () => ACCOUNT,
    getBalance: () => 0,
    setBalance: () => {},
    refreshBalance: () => {},
    setSimBalances: () => {},
    toast: (message) => toasts.push(message),
    playPlacementChime: () => {},
    playCloseSound: () => {},
    journal: {
      appendTradeHistory: () => {},
      appendSession: (record) => journal.push(record),
      journalReloaded: () => {},
      reloadServerJournal: async () => undefined,
      isSignedIn: () => false,
    },
    runningSessions: store,
    demoSignals: { get: async () => ({ trigger: null }), consume: async () => undefined },
    forceSimSpike: () => {},
    confirm: async () => false,
    connectionState: () => "online",
    logger: { debug: () => {}, warn: () => {} },
  };
  return { sessions: new ManualSessions(deps), toasts, journal, store };
}

beforeAll(async () => {
  sim = await startBrokerSim(["--tick-ms", "50", "--seed", "33", "--oauth-client", `${CLIENT_ID}=${REDIRECT}`]);
  const rest = createBrokerRest({ restBase: sim.httpBase, tokenUrl: `${sim.httpBase}/oauth2/token`, clientId: CLIENT_ID });
  const token = (await simTokenSet(sim, { clientId: CLIENT_ID, redirect: REDIRECT })).access_token;
  const quiet = { info: () => {}, warn: () => {}, error: (...a: unknown[]) => console.error(...a) };
  client = new DerivWsClient({ WebSocketImpl: WebSocket, publicUrl: `${sim.wsBase}/trading/v1/options/ws/public`, log: quiet });
  client.connectOtp(await rest.requestOtpUrl(ACCOUNT, token), { otpReconnect: () => rest.requestOtpUrl(ACCOUNT, token) });
  await eventually("the account socket to open", () => client.status === "connected");
  const lossy: LiveEngineClient = {
    send: async (request) => {
      const answer = await client.send(request);
      if ("buy" in request && ++buys === loseBuyAnswer) {
        lostContracts.push(String((answer.buy as { contract_id: number }).contract_id));
        throw new BrokerError("Disconnected", "Connection lost");
      }
      return answer;
    },
    subscribe: (request, listener) => client.subscribe(request, listener),
  };
  engine = createLiveEngine(lossy);
});

afterEach(async () => {
  await simPost(sim, "/control/reset");
});

afterAll(async () => {
  client?.logout();
  await sim?.stop();
});

describe("manual sessions against the broker simulator", () => {
  it("closes both trades when a spike carries the session to its target, and journals it once", async () => {
    const { sessions, toasts, journal, store } = controller();
    await sessions.placeBatch(order({ count: 2, sl: null, sessionTarget: 0.5, sessionLossLimit: 15 }));
    expect(sessions.getSnapshot().trades).toHaveLength(2);

    await simPost(sim, "/control/spike", { symbol: "BOOM500" });
    await eventually("the session to close", () => toasts.includes("Session target reached — closing all trades — Boom 500"));
    await eventually("the journal entry", () => journal.length === 1);

    expect(journal[0]).toMatchObject({ symbol: "Boom 500", trades: 2 });
    expect(journal[0]?.result).toBeGreaterThanOrEqual(0.5);
    expect(await engine.fetchOpenContractIds()).toEqual(new Set());
    expect(store.records).toEqual({});
  });

  it("finds a buy whose answer was lost with the connection and takes it into its session", async () => {
    const { sessions, toasts, store } = controller();
    // The first buy answers; the second reaches the broker but its answer is lost.
    buys = 0;
    loseBuyAnswer = 2;
    await sessions.placeBatch(order({ count: 3, sessionTarget: 100, sessionLossLimit: 30 }));
    expect(toasts).toContain("Trade 2 failed [Disconnected]: Connection lost");

    const lost = lostContracts[lostContracts.length - 1] ?? "";
    await eventually("the lost buy to be adopted", () => sessions.getSnapshot().trades.some((t) => t.id === lost));
    const stored = Object.values(store.records)[0];
    expect(stored?.contractIds).toHaveLength(2);
    expect(stored?.contractIds[1]).toBe(lost);
    expect(stored).not.toHaveProperty("unconfirmedBuys");

    await sessions.closeAllPositions();
    expect(await engine.fetchOpenContractIds()).toEqual(new Set());
  });
});
