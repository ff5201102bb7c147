// The simulated engine against the real Varnel server: contracts of a page that went away are settled
// once by the next start, and never a second time by the run that placed them.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { TickListener } from "../market/types";
import { startServer, type StandIn } from "../test/standins";
import { saveUser } from "../vendor/accountStorage";
import { ensureLocalStorage } from "../vendor/apiMemoryStorage";
import { serverApi, setApiBase, setJwt, type SimSettleResult, type SimWallet } from "../vendor/serverApi";
import { createSimEngine } from "./simEngine";
import { SIM_SESSIONS_KEY } from "./simSessionStore";
import type { Order } from "./types";

ensureLocalStorage();

const DEMO_PASSWORD = "Seed#Demo123";
const ORDER: Order = { symbolCode: "BOOM500", side: "Buy", stake: 10, multiplier: 100, currency: "USD", wallet: "demo" };

let server: StandIn;

beforeAll(async () => {
  server = await startServer(["--demo-password", DEMO_PASSWORD]);
  setApiBase(`${server.httpBase}/api`);
  const auth = await serverApi.login("demo@varnel.local", DEMO_PASSWORD);
  if (!auth) throw new Error("the server sent no sign-in answer");
  setJwt(auth.token);
  saveUser(auth.user);
});

afterAll(async () => {
  setApiBase(null);
  setJwt(null);
  saveUser(null);
  await server?.stop();
});

beforeEach(() => {
  localStorage.removeItem(SIM_SESSIONS_KEY);
});

/** The generated market, driven by hand (one symbol). */
function tickSource(first: number) {
  const listeners = new Set<TickListener>();
  let latest = first;
  return {
    getLatestPrice: () => latest,
    subscribeTicks: (_symbol: string, listener: TickListener) => {
      listeners.add(listener);
      listener(latest, 0, 0);
      return () => listeners.delete(listener);
    },
    emit(price: number) {
      latest = price;
      for (const listener of [...listeners]) listener(price, 0, 1);
    },
  };
}

interface Sent {
  wallet: SimWallet;
  ids: string[];
  settled: unknown;
}

/**
 * One page's engine: its own memory, the shared local storage, the signed-in user, the real server,
 * and the broker client that is not connected here (the commission falls back to the estimate).
 */
function pageEngine(ticks: ReturnType<typeof tickSource>, clock: { now: number }, sent: Sent[]) {
  return createSimEngine({
    getLatestPrice: ticks.getLatestPrice,
    subscribeTicks: ticks.subscribeTicks,
    now: () => clock.now,
    simSettle: async (wallet: SimWallet, results: SimSettleResult[]) => {
      const answer = await serverApi.simSettle(wallet, results);
      sent.push({
        wallet,
        ids: results.map((r) => String(r.local_contract_id)),
        settled: (answer as { settled?: unknown }).settled,
      });
      return answer;
    },
    log: { debug: () => {}, warn: () => {}, error: console.error },
  });
}

async function demoBalance(): Promise<number> {
  const status = await serverApi.accountStatus();
  const balance = status?.sim_account?.demo_balance;
  if (typeof balance !== "number") throw new Error("the demo user has no simulated account");
  return balance;
}

const cents = (x: number): number => Math.round(x * 100) / 100;

describe("simulated contracts across a page reload", () => {
  it("settles the earlier run's contracts once, the tp one at its tp, and the earlier run sends none of them again", async () => {
    const ticks = tickSource(5000);
    const clock = { now: Date.UTC(2026, 0, 5, 12) };
    const sent: Sent[] = [];
    const first = pageEngine(ticks, clock, sent);

    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<"waited">((done) => (timer = setTimeout(() => done("waited"), 5000)));
    const a = await Promise.race([first.placeMultiplierContract({ ...ORDER, tp: 1 }), timedOut]);
    clearTimeout(timer);
    if (a === "waited") throw new Error("the commission quote waited for its timeout instead of falling back at once");
    const b = await first.placeMultiplierContract(ORDER);
    const c = await first.placeMultiplierContract({ ...ORDER, side: "Sell" });
    expect(first.contracts.get(a.contractId)).toMatchObject({ commission: 0.07, commissionIsEstimate: true });

    clock.now += 2500;
    ticks.emit(5006); // a reaches its tp
    clock.now += 2500;
    ticks.emit(4995); // stored as the last known price
    expect(first.contracts.get(a.contractId)).toMatchObject({ closed: true, closeReason: "tp", profit: 1 });

    // The reload: a new engine on the same storage.
    const before = await demoBalance();
    const second = pageEngine(ticks, clock, sent);
    const expected = 1 + cents(0.2 * -5 - 0.07) + cents(0.2 * 5 - 0.07); // a at its tp, b and c at 4995
    const result = await second.reconcileOfflineSimSessions();
    expect(result).toEqual({ closedCount: 3, closedPl: cents(expected) });
    expect(sent).toEqual([{ wallet: "demo", ids: [a.contractId, b.contractId, c.contractId], settled: 3 }]);
    expect(await demoBalance()).toBe(cents(before + expected));
    expect(localStorage.getItem(SIM_SESSIONS_KEY)).toBe("{}");

    // Again: nothing is left.
    await expect(second.reconcileOfflineSimSessions()).resolves.toBeNull();

    // The first run, still alive, closes and settles its contracts: none is sent again.
    await first.sellContract(b.contractId);
    await first.sellContract(c.contractId);
    await expect(first.settleClosedContracts("demo", [a.contractId, b.contractId, c.contractId])).resolves.toBeNull();
    expect(sent).toHaveLength(1);
    expect(first.contracts.size).toBe(0);
    expect(await demoBalance()).toBe(cents(before + expected));

    // Had they been sent, the server would have counted none of them.
    const repeat = await serverApi.simSettle("demo", [{ local_contract_id: a.contractId, profit: 1 }]);
    expect((repeat as { settled?: unknown }).settled).toBe(0);
    expect(await demoBalance()).toBe(cents(before + expected));
  });

  it("leaves a running page's own contracts to it, which then settles them once", async () => {
    const ticks = tickSource(5000);
    const clock = { now: Date.UTC(2026, 0, 5, 13) };
    const sent: Sent[] = [];
    const engine = pageEngine(ticks, clock, sent);
    const a = await engine.placeMultiplierContract(ORDER);
    await engine.sellContract(a.contractId);

    // After a sign-out and sign-in the trade screen starts again and reconciles.
    const before = await demoBalance();
    await expect(engine.reconcileOfflineSimSessions()).resolves.toBeNull();
    expect(sent).toEqual([]);

    const account = await engine.settleClosedContracts("demo", [a.contractId]);
    expect(account?.demo_balance).toBe(cents(before - 0.07));
    expect(sent).toEqual([{ wallet: "demo", ids: [a.contractId], settled: 1 }]);
    expect(await demoBalance()).toBe(cents(before - 0.07));
  });
});
