import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TickListener } from "../market/types";
import type { SimAccount, SimSettleAnswer, SimSettleResult, SimWallet } from "../vendor/apiTypes";
import { MemoryStorage } from "../vendor/apiMemoryStorage";
import { createSimEngine, MarketDataError, DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE, type SimEngineDeps } from "./simEngine";
import { readSimSessions, SIM_SESSIONS_KEY, type SimSessions, type StoredSimContract } from "./simSessionStore";
import type { ContractUpdate, Order } from "./types";

const T0 = Date.UTC(2026, 0, 5, 12, 0, 0);
const ACCOUNT: SimAccount = { real_loginid: "SR1", demo_loginid: "SD1", real_balance: 1000, demo_balance: 500, currency: "USD" };
const ORDER: Order = { symbolCode: "BOOM500", side: "Buy", stake: 10, multiplier: 100, currency: "USD", wallet: "demo" };
const USER = 7;

/** A simulated market the test drives by hand; joining hears the latest price at once, as the real one does. */
function fakeTicks() {
  const listeners = new Map<string, Set<TickListener>>();
  const latest = new Map<string, number>();
  const releases = vi.fn();
  return {
    latest,
    releases,
    getLatestPrice: (symbol: string) => latest.get(symbol),
    subscribeTicks: (symbol: string, listener: TickListener) => {
      const set = listeners.get(symbol) ?? new Set<TickListener>();
      listeners.set(symbol, set);
      set.add(listener);
      const price = latest.get(symbol);
      if (price !== undefined) listener(price, Date.now(), 0);
      return () => {
        releases(symbol);
        set.delete(listener);
      };
    },
    emit(symbol: string, price: number) {
      latest.set(symbol, price);
      for (const listener of [...(listeners.get(symbol) ?? [])]) listener(price, Date.now(), 1);
    },
    count: (symbol: string) => listeners.get(symbol)?.size ?? 0,
  };
}

function setup(overrides: Partial<SimEngineDeps> = {}) {
  const ticks = fakeTicks();
  ticks.latest.set("BOOM500", 5000);
  const storage = new MemoryStorage();
  const journal = { appendTradeHistory: vi.fn(), appendSession: vi.fn() };
  const log = { debug: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const sendProposal = vi.fn(async (_request: Readonly<Record<string, unknown>>) => ({ proposal: { commission: 0.07 } }));
  const simSettle = vi.fn(async (_wallet: SimWallet, results: SimSettleResult[]) => ({
    sim_account: ACCOUNT,
    settled: results.length,
  }));
  const user = { id: USER as number | null };
  const engine = createSimEngine({
    getLatestPrice: ticks.getLatestPrice,
    subscribeTicks: ticks.subscribeTicks,
    sendProposal,
    simSettle,
    journal,
    storage: () => storage,
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    log,
    currentUserId: () => user.id,
    ...overrides,
  });
  return {
    engine,
    ticks,
    storage,
    journal,
    log,
    sendProposal,
    simSettle: (overrides.simSettle as typeof simSettle | undefined) ?? simSettle,
    user,
    stored: () => readSimSessions(storage),
  };
}

type Fixture = ReturnType<typeof setup>;

function listen(f: Fixture, id: string): ContractUpdate[] {
  const updates: ContractUpdate[] = [];
  void f.engine.subscribeContractUpdates(id, (u) => updates.push(u));
  return updates;
}

function entry(over: Partial<StoredSimContract> & { id: string }): StoredSimContract {
  return {
    side: "Buy",
    stake: 10,
    multiplier: 100,
    entryPrice: 5000,
    commission: 0.07,
    tp: 0,
    sl: 0,
    userId: USER,
    wallet: "demo",
    openedAt: T0 - 60_000,
    ...over,
  };
}

/** A server whose settlement answer the test releases by hand. */
function heldServer() {
  let answer = (): void => {};
  const simSettle = vi.fn(
    (_wallet: SimWallet, _results: SimSettleResult[]) =>
      new Promise<SimSettleAnswer>((done) => (answer = () => done({ sim_account: ACCOUNT }))),
  );
  return { simSettle, answer: () => answer() };
}

function seed(f: Fixture, sessions: SimSessions): void {
  f.storage.setItem(SIM_SESSIONS_KEY, JSON.stringify(sessions));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("commission quote", () => {
  it("asks the broker once for placements within 4 s on the same terms, and again after", async () => {
    const f = setup();
    await f.engine.placeMultiplierContract(ORDER);
    await vi.advanceTimersByTimeAsync(3999);
    await f.engine.placeMultiplierContract(ORDER);
    expect(f.sendProposal).toHaveBeenCalledTimes(1);
    expect(f.sendProposal).toHaveBeenCalledWith({
      proposal: 1,
      contract_type: "MULTUP",
      underlying_symbol: "BOOM500",
      amount: 10,
      basis: "stake",
      currency: "USD",
      multiplier: 100,
    });

    await vi.advanceTimersByTimeAsync(1);
    await f.engine.placeMultiplierContract(ORDER);
    expect(f.sendProposal).toHaveBeenCalledTimes(2);
    // Other terms are another cache entry.
    await f.engine.placeMultiplierContract({ ...ORDER, side: "Sell" });
    expect(f.sendProposal).toHaveBeenCalledTimes(3);
    expect(f.sendProposal.mock.calls[2]?.[0]).toMatchObject({ contract_type: "MULTDOWN" });
  });

  it("falls back to 0.65 % of the stake after 5 s without an answer, logs the warning and keeps the estimate for 4 s", async () => {
    const f = setup({ sendProposal: vi.fn(() => new Promise<never>(() => {})) });
    const placing = f.engine.placeMultiplierContract(ORDER);
    await vi.advanceTimersByTimeAsync(4999);
    expect(f.engine.contracts.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await placing;
    const [contract] = [...f.engine.contracts.values()];
    expect(contract).toMatchObject({ commission: 0.07, commissionIsEstimate: true });
    expect(DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE).toBe(0.0065);
    expect(f.log.warn).toHaveBeenCalledWith(
      "[simEngine] live commission fetch failed - falling back to estimate",
      expect.objectContaining({ message: "proposal call timed out" }),
    );

    await vi.advanceTimersByTimeAsync(3999);
    await f.engine.placeMultiplierContract(ORDER);
    expect(f.log.warn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no commission", { proposal: { id: "p1" } }, '{"id":"p1"}'],
    ["a negative one", { proposal: { commission: -1 } }, '{"commission":-1}'],
    ["a text", { proposal: { commission: "0.07" } }, '{"commission":"0.07"}'],
    ["no proposal", {}, "undefined"],
  ])("falls back to the estimate for an answer with %s", async (_name, answer, shown) => {
    const f = setup({ sendProposal: vi.fn(async () => answer) });
    await f.engine.placeMultiplierContract({ ...ORDER, stake: 20 });
    expect([...f.engine.contracts.values()][0]).toMatchObject({ commission: 0.13, commissionIsEstimate: true });
    expect(f.log.warn).toHaveBeenCalledWith(
      "[simEngine] live commission fetch failed - falling back to estimate",
      expect.objectContaining({ message: `proposal response missing a usable commission field: ${shown}` }),
    );
  });

  it("falls back at once when the broker client refuses the request", async () => {
    const f = setup({ sendProposal: vi.fn(() => Promise.reject(new Error("Not connected"))) });
    await f.engine.placeMultiplierContract(ORDER);
    expect([...f.engine.contracts.values()][0]).toMatchObject({ commissionIsEstimate: true });
  });
});

describe("awaitLivePrice", () => {
  it("takes the latest price without joining the ticks", async () => {
    const f = setup();
    await expect(f.engine.awaitLivePrice("BOOM500")).resolves.toBe(5000);
    expect(f.ticks.count("BOOM500")).toBe(0);
  });

  it("waits for the first usable tick and then leaves", async () => {
    const f = setup();
    const waiting = f.engine.awaitLivePrice("CRASH500");
    f.ticks.emit("CRASH500", Number.NaN);
    f.ticks.emit("CRASH500", 0);
    f.ticks.emit("CRASH500", 2920.5);
    await expect(waiting).resolves.toBe(2920.5);
    expect(f.ticks.count("CRASH500")).toBe(0);
  });

  it("fails with MarketDataError after 3 s without a price, and leaves", async () => {
    const f = setup();
    const waiting = f.engine.awaitLivePrice("CRASH500");
    const failed = expect(waiting).rejects.toMatchObject({
      message: "Could not get a live price - try again",
      name: "MarketDataError",
      code: "MarketDataUnavailable",
      isMarketDataError: true,
    });
    await vi.advanceTimersByTimeAsync(2999);
    expect(f.ticks.count("CRASH500")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    await expect(waiting).rejects.toBeInstanceOf(MarketDataError);
    expect(f.ticks.count("CRASH500")).toBe(0);
  });

  it("leaves right after joining when the price arrives during the join", async () => {
    const f = setup();
    // The generated market creates itself on the join and calls the listener at once.
    const created = fakeTicks();
    const engine = createSimEngine({
      getLatestPrice: () => undefined,
      subscribeTicks: (symbol, listener) => {
        created.latest.set(symbol, 1080);
        return created.subscribeTicks(symbol, listener);
      },
      log: f.log,
    });
    await expect(engine.awaitLivePrice("BOOM300N")).resolves.toBe(1080);
    expect(created.count("BOOM300N")).toBe(0);
    expect(created.releases).toHaveBeenCalledTimes(1);
  });

  it("fails a placement when no price comes", async () => {
    const f = setup();
    const placing = f.engine.placeMultiplierContract({ ...ORDER, symbolCode: "CRASH1000" });
    const failed = expect(placing).rejects.toBeInstanceOf(MarketDataError);
    await vi.advanceTimersByTimeAsync(3000);
    await failed;
    expect(f.engine.contracts.size).toBe(0);
    expect(f.stored()).toEqual({});
  });
});

describe("placement and evaluation", () => {
  it("places at the live price: -commission before the price moves, tp and sl price levels", async () => {
    const f = setup();
    const result = await f.engine.placeMultiplierContract({ ...ORDER, tp: 1, sl: 2 });
    expect(result.entryPrice).toBe(5000);
    expect(result.tpPrice).toBeCloseTo(5005.35, 9);
    expect(result.slPrice).toBeCloseTo(4990.35, 9);
    expect(result.balanceAfter).toBeNull();
    expect(listen(f, result.contractId)).toEqual([{ contract_id: result.contractId, profit: -0.07, is_sold: false }]);
    expect(f.engine.contracts.get(result.contractId)).toMatchObject({ dollarsPerPoint: 0.2, closed: false });

    const sell = await f.engine.placeMultiplierContract({ ...ORDER, side: "Sell", tp: 1, sl: 2 });
    expect(sell.tpPrice).toBeCloseTo(4994.65, 9);
    expect(sell.slPrice).toBeCloseTo(5009.65, 9);
    const bare = await f.engine.placeMultiplierContract(ORDER);
    expect(bare).toMatchObject({ tpPrice: null, slPrice: null });
  });

  it("makes ids of the time modulo 10^9 and a 3-digit counter", async () => {
    const f = setup();
    const a = await f.engine.placeMultiplierContract(ORDER);
    const b = await f.engine.placeMultiplierContract(ORDER);
    const ms = String(T0 % 1_000_000_000);
    expect(a.contractId).toMatch(new RegExp(`^${ms}\\d{3}$`));
    expect((Number(a.contractId.slice(-3)) + 1) % 1000).toBe(Number(b.contractId.slice(-3)));
  });

  it.each([
    // side, tp, sl, price, profit, closes with
    ["Buy", 0, 0, 5010, 1.93, null],
    ["Sell", 0, 0, 5010, -2.07, null],
    ["Sell", 0, 0, 4990, 1.93, null],
    ["Buy", 1, 0, 5005.35, 1, "tp"],
    ["Buy", 1, 0, 5005.3, 0.99, null],
    ["Buy", 1, 0, 5100, 1, "tp"],
    ["Buy", 0, 2, 4990.35, -2, "sl"],
    ["Sell", 0, 2, 5020, -2, "sl"],
    ["Buy", 0, 0, 4950.35, -10, "stake_cap"],
    ["Buy", 0, 0, 4900, -10, "stake_cap"],
    ["Sell", 0, 0, 5100, -10, "stake_cap"],
    // A stop loss above the stake never lets the loss pass the stake.
    ["Buy", 0, 15, 4900, -10, "stake_cap"],
  ] as const)("%s tp %s sl %s at %s: profit %s, closes %s", async (side, tp, sl, price, profit, reason) => {
    const f = setup();
    const { contractId } = await f.engine.placeMultiplierContract({ ...ORDER, side, tp, sl });
    const updates = listen(f, contractId);
    f.ticks.emit("BOOM500", price);
    expect(updates.at(-1)).toEqual({ contract_id: contractId, profit, is_sold: reason !== null });
    expect(f.engine.contracts.get(contractId)).toMatchObject({ profit, closed: reason !== null, closeReason: reason });
  });

  it("stops evaluating a closed contract, keeps its ticks until settled, and stores its closing profit", async () => {
    const f = setup();
    const { contractId } = await f.engine.placeMultiplierContract({ ...ORDER, tp: 1 });
    const updates = listen(f, contractId);
    f.ticks.emit("BOOM500", 5006);
    f.ticks.emit("BOOM500", 4000);
    expect(updates.map((u) => [u.profit, u.is_sold])).toEqual([
      [-0.07, false],
      [1, true],
    ]);
    expect(f.ticks.count("BOOM500")).toBe(1);
    expect(f.stored().BOOM500?.contracts[0]).toMatchObject({ closedProfit: 1, closeReason: "tp", closedPrice: 5006 });
  });

  it("logs the first five evaluations of each contract", async () => {
    const f = setup();
    await f.engine.placeMultiplierContract(ORDER);
    for (let i = 0; i < 8; i++) f.ticks.emit("BOOM500", 5000 + i);
    const evals = f.log.debug.mock.calls.filter(([tag]) => tag === "[simEngine][EVAL]");
    expect(evals).toHaveLength(5);
    expect(f.log.debug).toHaveBeenCalledWith(
      "[simEngine][PLACE]",
      expect.objectContaining({ symbol: "BOOM500", entryPrice: 5000 }),
    );
  });

  it("stores the contract under its symbol with the user, wallet and placement time", async () => {
    const f = setup();
    const { contractId } = await f.engine.placeMultiplierContract({ ...ORDER, tp: 3, wallet: "real" });
    expect(f.stored()).toEqual({
      BOOM500: {
        wallet: "real",
        lastKnownPrice: 5000,
        lastKnownPriceAt: T0,
        contracts: [entry({ id: contractId, tp: 3, wallet: "real", openedAt: T0 })],
      },
    });
  });

  it.each([
    ["a stake of NaN", { stake: Number.NaN }, "Invalid stake: NaN"],
    ["a stake of 0", { stake: 0 }, "Invalid stake: 0"],
    ["a negative stake", { stake: -5 }, "Invalid stake: -5"],
    ["an infinite multiplier", { multiplier: Number.POSITIVE_INFINITY }, "Invalid multiplier: Infinity"],
    ["a multiplier of 0", { multiplier: 0 }, "Invalid multiplier: 0"],
    ["a NaN take profit", { tp: Number.NaN }, "Invalid take profit: NaN"],
    ["a negative stop loss", { sl: -1 }, "Invalid stop loss: -1"],
    ["no wallet", { wallet: undefined }, 'Invalid wallet: undefined (a simulated contract needs "demo" or "real")'],
  ])("refuses %s before anything is created", async (_name, change, message) => {
    const f = setup();
    await expect(f.engine.placeMultiplierContract({ ...ORDER, ...change })).rejects.toThrow(new Error(message));
    expect(f.sendProposal).not.toHaveBeenCalled();
    expect(f.engine.contracts.size).toBe(0);
    expect(f.ticks.count("BOOM500")).toBe(0);
    expect(f.storage.getItem(SIM_SESSIONS_KEY)).toBeNull();
  });

  it("accepts a tp and an sl of 0 or null as none", async () => {
    const f = setup();
    await expect(f.engine.placeMultiplierContract({ ...ORDER, tp: null, sl: 0 })).resolves.toMatchObject({
      tpPrice: null,
      slPrice: null,
    });
  });
});

describe("listeners, sell and queries", () => {
  it("hears the current state at once, every tick after, and nothing once released", async () => {
    const f = setup();
    const { contractId } = await f.engine.placeMultiplierContract(ORDER);
    const heard: number[] = [];
    const release = await f.engine.subscribeContractUpdates(contractId, (u) => heard.push(u.profit));
    f.ticks.emit("BOOM500", 5001);
    release();
    f.ticks.emit("BOOM500", 5002);
    expect(heard).toEqual([-0.07, 0.13]);
  });

  it("gives a do-nothing release for an unknown id", async () => {
    const f = setup();
    const listener = vi.fn();
    const release = await f.engine.subscribeContractUpdates("123", listener);
    expect(listener).not.toHaveBeenCalled();
    expect(() => release()).not.toThrow();
  });

  it("keeps telling the other listeners when one throws", async () => {
    const f = setup();
    const { contractId } = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.subscribeContractUpdates(contractId, (u) => {
      if (u.profit !== -0.07) throw new Error("broken screen");
    });
    const updates = listen(f, contractId);
    f.ticks.emit("BOOM500", 5001);
    expect(updates.at(-1)?.profit).toBe(0.13);
    expect(f.log.error).toHaveBeenCalledWith("[simEngine] a contract listener failed", expect.any(Error));
  });

  it("sells an open contract at its current profit; unknown and closed ids do nothing", async () => {
    const f = setup();
    const { contractId } = await f.engine.placeMultiplierContract(ORDER);
    f.ticks.emit("BOOM500", 5004);
    const updates = listen(f, contractId);
    await expect(f.engine.sellContract(contractId)).resolves.toEqual({ balanceAfter: null });
    await f.engine.sellContract(contractId);
    await expect(f.engine.sellContract("999")).resolves.toEqual({ balanceAfter: null });
    expect(updates).toEqual([
      { contract_id: contractId, profit: 0.73, is_sold: false },
      { contract_id: contractId, profit: 0.73, is_sold: true },
    ]);
    expect(f.engine.contracts.get(contractId)).toMatchObject({ closed: true, closeReason: "manual" });
    expect(f.stored().BOOM500?.contracts[0]).toMatchObject({ closedProfit: 0.73, closeReason: "manual" });
  });

  it("lists the open ids and answers the final state", async () => {
    const f = setup();
    const a = await f.engine.placeMultiplierContract(ORDER);
    const b = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(a.contractId);
    await expect(f.engine.fetchOpenContractIds()).resolves.toEqual(new Set([b.contractId]));
    await expect(f.engine.fetchFinalContractState(a.contractId)).resolves.toEqual({
      contract_id: a.contractId,
      profit: -0.07,
      is_sold: true,
    });
    await expect(f.engine.fetchFinalContractState("999")).resolves.toBeNull();
    await expect(f.engine.previewProposal(ORDER)).resolves.toEqual({ spot: 5000 });
  });
});

describe("price writer", () => {
  it("stores the symbol's price at most once every 2 s while a record exists", async () => {
    const f = setup();
    await f.engine.placeMultiplierContract(ORDER);
    await f.engine.placeMultiplierContract(ORDER);
    const written: (number | null)[] = [];
    for (let i = 1; i <= 10; i++) {
      await vi.advanceTimersByTimeAsync(500);
      f.ticks.emit("BOOM500", 5000 + i);
      written.push(f.stored().BOOM500?.lastKnownPrice ?? null);
    }
    // The second placement's join heard 5000 and wrote it at T0 (the record existed by then); after
    // that one write every 2000 ms.
    expect(written).toEqual([5000, 5000, 5000, 5004, 5004, 5004, 5004, 5008, 5008, 5008]);
    expect(f.stored().BOOM500?.lastKnownPriceAt).toBe(T0 + 4000);
  });

  it("creates no record for a symbol without one", async () => {
    const f = setup();
    const { contractId } = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(contractId);
    await f.engine.settleClosedContracts("demo", [contractId]);
    f.ticks.emit("BOOM500", 5003);
    expect(f.stored()).toEqual({});
  });
});

describe("settleClosedContracts", () => {
  it("settles closed contracts at their closing profit, forgets them and cleans storage", async () => {
    const f = setup();
    const a = await f.engine.placeMultiplierContract({ ...ORDER, tp: 1 });
    const b = await f.engine.placeMultiplierContract(ORDER);
    const c = await f.engine.placeMultiplierContract(ORDER);
    f.ticks.emit("BOOM500", 5006);
    await f.engine.sellContract(b.contractId);
    f.ticks.emit("BOOM500", 5020); // a later price does not change a closed contract

    await expect(f.engine.settleClosedContracts("demo", [a.contractId, b.contractId])).resolves.toEqual(ACCOUNT);
    expect(f.simSettle).toHaveBeenCalledWith("demo", [
      { local_contract_id: a.contractId, profit: 1 },
      { local_contract_id: b.contractId, profit: 1.13 },
    ]);
    expect([...f.engine.contracts.keys()]).toEqual([c.contractId]);
    expect(f.stored().BOOM500?.contracts.map((e) => e.id)).toEqual([c.contractId]);
    expect(f.ticks.count("BOOM500")).toBe(1);

    await f.engine.sellContract(c.contractId);
    await f.engine.settleClosedContracts("demo", [c.contractId]);
    expect(f.stored()).toEqual({});
    expect(f.ticks.count("BOOM500")).toBe(0);
  });

  it("returns null without a call when no id is known", async () => {
    const f = setup();
    await expect(f.engine.settleClosedContracts("demo", ["1", "2"])).resolves.toBeNull();
    expect(f.simSettle).not.toHaveBeenCalled();
  });

  it("leaves an open contract out and keeps it", async () => {
    const f = setup();
    const open = await f.engine.placeMultiplierContract(ORDER);
    const closed = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(closed.contractId);
    await f.engine.settleClosedContracts("demo", [open.contractId, closed.contractId]);
    expect(f.simSettle).toHaveBeenCalledWith("demo", [{ local_contract_id: closed.contractId, profit: -0.07 }]);
    expect(f.engine.contracts.get(open.contractId)?.closed).toBe(false);
    expect(f.stored().BOOM500?.contracts.map((e) => e.id)).toEqual([open.contractId]);

    await expect(f.engine.settleClosedContracts("demo", [open.contractId])).resolves.toBeNull();
    expect(f.simSettle).toHaveBeenCalledTimes(1);
  });

  it("keeps every contract when the server fails, and passes the failure on", async () => {
    const f = setup({ simSettle: vi.fn(() => Promise.reject(new Error("offline"))) });
    const a = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(a.contractId);
    const before = f.stored().BOOM500?.contracts.map((e) => e.id);
    await expect(f.engine.settleClosedContracts("demo", [a.contractId])).rejects.toThrow("offline");
    expect(f.engine.contracts.has(a.contractId)).toBe(true);
    expect(f.stored().BOOM500?.contracts.map((e) => e.id)).toEqual(before);
    expect(f.ticks.count("BOOM500")).toBe(1);
    // The caller journalled the session; a later start must not journal it again.
    expect(f.stored().BOOM500?.contracts[0]?.journaled).toBe(true);
  });

  it("settles each contract into the wallet it was placed on", async () => {
    const f = setup();
    const demo = await f.engine.placeMultiplierContract(ORDER);
    const real = await f.engine.placeMultiplierContract({ ...ORDER, wallet: "real" });
    await f.engine.sellContract(demo.contractId);
    await f.engine.sellContract(real.contractId);
    await f.engine.settleClosedContracts("real", [demo.contractId, real.contractId]);
    expect(f.simSettle.mock.calls.map(([wallet, results]) => [wallet, results.map((r) => r.local_contract_id)])).toEqual([
      ["demo", [demo.contractId]],
      ["real", [real.contractId]],
    ]);
  });

  it("does not send a contract that another run has already settled", async () => {
    const f = setup();
    const a = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(a.contractId);
    f.storage.removeItem(SIM_SESSIONS_KEY); // a reloaded page settled it and removed its entry
    await expect(f.engine.settleClosedContracts("demo", [a.contractId])).resolves.toBeNull();
    expect(f.simSettle).not.toHaveBeenCalled();
    expect(f.engine.contracts.size).toBe(0);
  });

  it("sends a contract when the stored value is unreadable: that proves nothing about its settlement", async () => {
    const f = setup();
    const a = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(a.contractId);
    f.storage.setItem(SIM_SESSIONS_KEY, "{broken");
    await expect(f.engine.settleClosedContracts("demo", [a.contractId])).resolves.toEqual(ACCOUNT);
    expect(f.simSettle).toHaveBeenCalledWith("demo", [{ local_contract_id: a.contractId, profit: -0.07 }]);
  });

  it("keeps the contracts of a user who has signed out since, for that user's next start", async () => {
    const f = setup();
    const a = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(a.contractId);
    f.user.id = 8;
    await expect(f.engine.settleClosedContracts("demo", [a.contractId])).resolves.toBeNull();
    expect(f.simSettle).not.toHaveBeenCalled();
    expect(f.stored().BOOM500?.contracts[0]).toMatchObject({ id: a.contractId, userId: USER });
  });

  it("sends an id once while its settlement is on its way", async () => {
    const server = heldServer();
    const f = setup({ simSettle: server.simSettle });
    const a = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(a.contractId);
    const first = f.engine.settleClosedContracts("demo", [a.contractId]);
    await expect(f.engine.settleClosedContracts("demo", [a.contractId])).resolves.toBeNull();
    server.answer();
    await expect(first).resolves.toEqual(ACCOUNT);
    expect(f.simSettle).toHaveBeenCalledTimes(1);
  });
});

describe("reconcileOfflineSimSessions", () => {
  it("settles at the last known price by the evaluation's rules, per symbol", async () => {
    const f = setup();
    seed(f, {
      BOOM500: {
        wallet: "demo",
        lastKnownPrice: 5010,
        lastKnownPriceAt: T0 - 1000,
        contracts: [
          entry({ id: "1" }),
          entry({ id: "2", side: "Sell" }),
          entry({ id: "3", tp: 1 }),
          entry({ id: "4", side: "Sell", sl: 1.5 }),
          entry({ id: "5", side: "Sell", entryPrice: 4900 }),
        ],
      },
      CRASH500: {
        wallet: "demo",
        lastKnownPrice: null,
        lastKnownPriceAt: null,
        contracts: [entry({ id: "6", commission: 0.2 })],
      },
      BOOM1000: { wallet: "demo", lastKnownPrice: null, lastKnownPriceAt: null, contracts: [] },
    });
    await expect(f.engine.reconcileOfflineSimSessions()).resolves.toEqual({ closedCount: 6, closedPl: -10.84 });
    expect(f.simSettle.mock.calls).toEqual([
      [
        "demo",
        [
          { local_contract_id: "1", profit: 1.93 },
          { local_contract_id: "2", profit: -2.07 },
          { local_contract_id: "3", profit: 1 },
          { local_contract_id: "4", profit: -1.5 },
          { local_contract_id: "5", profit: -10 },
        ],
      ],
      ["demo", [{ local_contract_id: "6", profit: -0.2 }]],
    ]);
    expect(f.stored()).toEqual({});
  });

  it("keeps a symbol the server could not settle and goes on with the next", async () => {
    const simSettle = vi
      .fn()
      .mockRejectedValueOnce(new Error("offline"))
      .mockResolvedValueOnce({ sim_account: ACCOUNT, settled: 1 });
    const f = setup({ simSettle });
    seed(f, {
      BOOM500: { wallet: "demo", lastKnownPrice: null, lastKnownPriceAt: null, contracts: [entry({ id: "1" })] },
      CRASH500: { wallet: "demo", lastKnownPrice: null, lastKnownPriceAt: null, contracts: [entry({ id: "2" })] },
    });
    await expect(f.engine.reconcileOfflineSimSessions()).resolves.toEqual({ closedCount: 1, closedPl: -0.07 });
    expect(Object.keys(f.stored())).toEqual(["BOOM500"]);
    expect(f.journal.appendSession).toHaveBeenCalledTimes(1);
  });

  it("returns null when nothing was settled", async () => {
    const f = setup();
    f.storage.setItem(SIM_SESSIONS_KEY, "{not json");
    await expect(f.engine.reconcileOfflineSimSessions()).resolves.toBeNull();
    expect(f.simSettle).not.toHaveBeenCalled();
  });

  it("settles a contract that closed before the restart at its closing profit, not the later price", async () => {
    const f = setup();
    seed(f, {
      BOOM500: {
        wallet: "demo",
        lastKnownPrice: 4900,
        lastKnownPriceAt: T0 - 1000,
        contracts: [entry({ id: "1", tp: 1, closedProfit: 1, closeReason: "tp", closedPrice: 5005.4 })],
      },
    });
    await expect(f.engine.reconcileOfflineSimSessions()).resolves.toEqual({ closedCount: 1, closedPl: 1 });
    expect(f.simSettle).toHaveBeenCalledWith("demo", [{ local_contract_id: "1", profit: 1 }]);
    expect(f.journal.appendTradeHistory).toHaveBeenCalledWith(expect.objectContaining({ id: "1", pl: 1, exitPrice: 5005.4 }));
  });

  it("leaves this run's contracts alone: after a sign-out and sign-in the running session settles them", async () => {
    const f = setup();
    const mine = await f.engine.placeMultiplierContract(ORDER);
    await f.engine.sellContract(mine.contractId);
    await expect(f.engine.reconcileOfflineSimSessions()).resolves.toBeNull();
    expect(f.simSettle).not.toHaveBeenCalled();
    await f.engine.settleClosedContracts("demo", [mine.contractId]);
    expect(f.simSettle).toHaveBeenCalledTimes(1);
  });

  it("removes only the settled ids: a trade placed while the server answered stays", async () => {
    const server = heldServer();
    const f = setup({ simSettle: server.simSettle });
    seed(f, { BOOM500: { wallet: "demo", lastKnownPrice: null, lastKnownPriceAt: null, contracts: [entry({ id: "1" })] } });
    const reconciling = f.engine.reconcileOfflineSimSessions();
    const placed = await f.engine.placeMultiplierContract(ORDER);
    server.answer();
    await reconciling;
    expect(f.stored().BOOM500?.contracts.map((e) => e.id)).toEqual([placed.contractId]);
  });

  it("settles only the signed-in user's entries, and none without a user", async () => {
    const f = setup();
    const sessions: SimSessions = {
      BOOM500: {
        wallet: "demo",
        lastKnownPrice: null,
        lastKnownPriceAt: null,
        contracts: [entry({ id: "1" }), entry({ id: "2", userId: 8 }), entry({ id: "3", userId: undefined })],
      },
    };
    seed(f, sessions);
    f.user.id = null;
    await expect(f.engine.reconcileOfflineSimSessions()).resolves.toBeNull();
    f.user.id = USER;
    await f.engine.reconcileOfflineSimSessions();
    expect(f.simSettle).toHaveBeenCalledTimes(1);
    expect(f.simSettle).toHaveBeenCalledWith("demo", [{ local_contract_id: "1", profit: -0.07 }]);
    expect(f.stored().BOOM500?.contracts.map((e) => e.id)).toEqual(["2", "3"]);
  });

  it("settles per wallet the contracts were placed on", async () => {
    const f = setup();
    seed(f, {
      BOOM500: {
        wallet: "real",
        lastKnownPrice: null,
        lastKnownPriceAt: null,
        contracts: [entry({ id: "1", wallet: "demo" }), entry({ id: "2", wallet: "real" }), entry({ id: "3", wallet: "demo" })],
      },
    });
    await f.engine.reconcileOfflineSimSessions();
    expect(f.simSettle.mock.calls.map(([wallet, results]) => [wallet, results.map((r) => r.local_contract_id)])).toEqual([
      ["demo", ["1", "3"]],
      ["real", ["2"]],
    ]);
    expect(f.journal.appendSession).toHaveBeenCalledTimes(2);
  });

  it("journals each settled trade and one session per symbol and wallet", async () => {
    const f = setup();
    seed(f, {
      CRASH500: {
        wallet: "demo",
        lastKnownPrice: 4990,
        lastKnownPriceAt: T0 - 1000,
        contracts: [entry({ id: "1", side: "Sell" }), entry({ id: "2", openedAt: undefined })],
      },
      XYZ: { wallet: "demo", lastKnownPrice: null, lastKnownPriceAt: null, contracts: [entry({ id: "3" })] },
    });
    await f.engine.reconcileOfflineSimSessions();
    expect(f.journal.appendTradeHistory.mock.calls.map(([r]) => r)).toEqual([
      {
        id: "1",
        symbol: "Crash 500",
        symbolCode: "CRASH500",
        side: "Sell",
        stake: 10,
        entryPrice: 5000,
        exitPrice: 4990,
        pl: 1.93,
        openTime: T0 - 60_000,
        closeTime: T0,
      },
      expect.objectContaining({ id: "2", pl: -2.07, openTime: T0, closeTime: T0 }),
      expect.objectContaining({ id: "3", symbol: "XYZ", exitPrice: null, pl: -0.07 }),
    ]);
    expect(f.journal.appendSession.mock.calls.map(([r]) => r)).toEqual([
      { time: T0, symbol: "Crash 500", trades: 2, result: -0.14, simulated: true },
      { time: T0, symbol: "XYZ", trades: 1, result: -0.07, simulated: true },
    ]);
  });

  it("settles contracts whose session a caller already journalled without journalling them again", async () => {
    const f = setup();
    seed(f, {
      BOOM500: {
        wallet: "demo",
        lastKnownPrice: null,
        lastKnownPriceAt: null,
        contracts: [entry({ id: "1", closedProfit: -3, closeReason: "manual", journaled: true }), entry({ id: "2" })],
      },
    });
    await expect(f.engine.reconcileOfflineSimSessions()).resolves.toEqual({ closedCount: 2, closedPl: -3.07 });
    expect(f.journal.appendTradeHistory).toHaveBeenCalledTimes(1);
    expect(f.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 1, result: -0.07 }));
  });

  it("runs once when called again while running", async () => {
    const server = heldServer();
    const f = setup({ simSettle: server.simSettle });
    seed(f, { BOOM500: { wallet: "demo", lastKnownPrice: null, lastKnownPriceAt: null, contracts: [entry({ id: "1" })] } });
    const first = f.engine.reconcileOfflineSimSessions();
    const second = f.engine.reconcileOfflineSimSessions();
    server.answer();
    expect(await second).toEqual(await first);
    expect(f.simSettle).toHaveBeenCalledTimes(1);
    expect(f.journal.appendSession).toHaveBeenCalledTimes(1);
  });
});
