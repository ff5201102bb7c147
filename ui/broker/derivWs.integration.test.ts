// The real broker client in Node, over real sockets, against the broker simulator: streams survive
// repeated drops of every socket, and each distinct request is one broker stream however many
// listeners share it.
import WebSocket from "ws";
import { startBrokerSim, type StandIn } from "../test/standins";
import { DerivWsClient } from "./derivWs";
import type { BrokerMessage, ConnectionStatus, Release } from "./types";

const DROPS = 20;
const WAIT_MS = 10_000;

interface SimSocket {
  kind: string;
  subscriptions: Array<{ id: string; type: string; key: string }>;
}
interface SimState {
  open_sockets: number;
  sockets: SimSocket[];
}

let sim: StandIn;
let client: DerivWsClient;
let publicUrl: string;

async function control(path: string): Promise<void> {
  const res = await fetch(`${sim.httpBase}/control/${path}`, { method: "POST", body: "{}" });
  if (!res.ok) throw new Error(`control ${path}: ${res.status}`);
}

async function simState(): Promise<SimState> {
  const res = await fetch(`${sim.httpBase}/control/state`);
  return (await res.json()) as SimState;
}

/** Polls until the check holds; fails with the description after WAIT_MS. */
async function eventually(what: string, check: () => boolean | Promise<boolean>): Promise<void> {
  const deadline = Date.now() + WAIT_MS;
  while (!(await check())) {
    if (Date.now() > deadline) throw stuck(what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function stuck(what: string): Error {
  return new Error(`timed out waiting for ${what}; simulator said:\n${sim.output().slice(-600)}`);
}

/** Resolves when the client next reaches the status (changes after this call only); fails after WAIT_MS. */
function nextStatus(wanted: ConnectionStatus): Promise<void> {
  return new Promise((resolve, reject) => {
    let initial = true;
    const timer = setTimeout(() => {
      off();
      reject(stuck(`status ${wanted}`));
    }, WAIT_MS);
    const off = client.onStatus((s) => {
      if (!initial && s === wanted) {
        clearTimeout(timer);
        queueMicrotask(off);
        resolve();
      }
    });
    initial = false;
  });
}

beforeAll(async () => {
  sim = await startBrokerSim(["--tick-ms", "50", "--seed", "7"]);
  publicUrl = `${sim.wsBase}/trading/v1/options/ws/public`;
  const quiet = { info: () => {}, warn: () => {}, error: (...a: unknown[]) => console.error(...a) };
  client = new DerivWsClient({ WebSocketImpl: WebSocket, publicUrl, log: quiet });
});

afterAll(async () => {
  if (client) {
    // Leave the client idle: a one-time endpoint without a refresher is not re-entered after logout.
    client.connectOtp(publicUrl);
    client.logout();
  }
  await sim?.stop();
});

describe("broker client against the simulator", () => {
  it("keeps every listener fed through repeated drops with one broker stream per request", async () => {
    const connected = nextStatus("connected");
    client.connectPublic();
    await connected;

    const requests = [
      { ticks: "BOOM500" },
      { ticks: "BOOM500" }, // same request, shares the stream
      { ticks: "CRASH1000" },
      { ticks_history: "BOOM1000", style: "candles", granularity: 60, count: 10, end: "latest", adjust_start_time: 1 },
      { adjust_start_time: 1, count: 10, end: "latest", granularity: 60, style: "candles", ticks_history: "BOOM1000" },
    ];
    const received = requests.map(() => 0);
    const releases: Release[] = await Promise.all(
      requests.map((request, i) => client.subscribe(request, (_m: BrokerMessage) => (received[i] = (received[i] ?? 0) + 1))),
    );

    const everyoneFed = async (what: string): Promise<void> => {
      const before = [...received];
      await eventually(what, () => received.every((n, i) => n > (before[i] ?? 0)));
    };
    await everyoneFed("first ticks");

    for (let drop = 1; drop <= DROPS; drop++) {
      const lost = nextStatus("disconnected");
      const back = nextStatus("connected");
      back.catch(() => {}); // awaited below, after `lost`
      await control("drop");
      await lost;
      await back;
      // Every other round drops again at once, cutting the restore short; the rest wait for ticks.
      if (drop % 2 === 0 || drop === DROPS) await everyoneFed(`ticks after drop ${drop}`);
    }

    await eventually("one socket with one stream per request", async () => {
      const state = await simState();
      const keys = state.sockets.flatMap((s) => s.subscriptions.map((sub) => sub.key));
      return state.open_sockets === 1 && keys.length === 3 && new Set(keys).size === 3;
    });

    for (const release of releases) release();
    await eventually("every stream forgotten", async () => {
      const state = await simState();
      return state.open_sockets === 1 && state.sockets.every((s) => s.subscriptions.length === 0);
    });
  });

  it("answers plain requests with the broker's own errors", async () => {
    if (client.status !== "connected") {
      const connected = nextStatus("connected");
      client.connectPublic();
      await connected;
    }
    await expect(client.send({ ping: 1 })).resolves.toMatchObject({ ping: "pong" });
    await expect(
      client.send({ ticks_history: "BOOM500", style: "candles", granularity: 7, count: 5, end: "latest" }),
    ).rejects.toMatchObject({
      code: "InvalidGranularity",
    });
  });
});
