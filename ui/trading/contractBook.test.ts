// The contract book on its own and under manual sessions: lost buys, adoption across owners and
// accounts, streams that will not open, and sessions whose trades cannot be settled yet.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeTimers } from "../bots/botFixture";
import { ContractBook, type BookOwner } from "./contractBook";
import { FakeEngine, brokerError, harness, lostAnswer, openState, order, settle } from "./manualSessionsFixture";

/** One book on one engine and clock, with owners trading Buy, Boom 500, stake 10 on login CR1. */
function bookWorld() {
  const engine = new FakeEngine();
  const timers = new FakeTimers();
  const account = { loginId: "CR1" as string | null };
  const history: string[] = [];
  const book = new ContractBook({
    appendTradeHistory: (record) => history.push(record.id),
    appendSession: () => {},
    loginInUse: () => account.loginId,
    timers,
  });
  const owner = (id: string, loginId: string | null = "CR1"): BookOwner =>
    book.open({ id, loginId, engine, label: () => "Boom 500", events: { changed: () => {}, persist: () => {} } });
  return { engine, timers, account, book, owner, history };
}

const buy = { symbolCode: "BOOM500", side: "Buy" as const, stake: 10, multiplier: 100, currency: "USD", tp: null, sl: null };

const lost = lostAnswer;

describe("a buy lost with the connection, at the book", () => {
  it("is kept when the unknown open contract could not be read, and adopts it once it can", async () => {
    const w = bookWorld();
    const a = w.owner("manual-1");
    w.engine.failAt.set(1, lost());
    await a.buy(buy);
    expect(a.lostBuys()).toHaveLength(1);

    // The portfolio lists a contract nobody knows, but its state cannot be read this time.
    w.engine.open = new Set(["900"]);
    await a.reconcile();
    // Whether the buy opened 900 is still unknown: forgetting it leaves 900 open and unwatched.
    w.engine.finalStates.set("900", openState("900"));
    await a.reconcile();
    expect(a.contracts().map((c) => c.id)).toEqual(["900"]);
    expect(w.engine.listenerCount("900")).toBe(1);
  });

  it("never adopts the contract of another owner's buy whose answer is still on its way", async () => {
    const w = bookWorld();
    // A stopped bot whose last buy was lost looks for it again every few seconds...
    const botRun = w.owner("bot-run-1");
    const manual = w.owner("manual-1");
    w.engine.failAt.set(1, lost());
    await botRun.buy(buy);

    // ...while the user buys on the same market, side and stake: the broker opened c1, its answer is on its way.
    w.engine.holdPlacements = true;
    const manualBuy = manual.buy(buy);
    await w.timers.advance(0);
    w.engine.open = new Set(["c1"]);
    w.engine.finalStates.set("c1", openState("c1"));
    await botRun.reconcile();
    w.engine.answerPlacement();
    await manualBuy;

    const holders = [botRun, manual].filter((o) => o.contract("c1")).map((o) => o.id);
    expect(holders).toEqual(["manual-1"]);
  });
});

describe("a manual session whose record key a new batch on the same market takes", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps both the closing session's unresolved trade and the new batch's live trade stored", async () => {
    const h = harness();
    h.sessions.start();
    await settle();
    await h.sessions.placeBatch(order({ count: 1, sessionTarget: 0, sessionLossLimit: 50 }));
    await settle();

    // Gone from the portfolio while the connection was down, its final state not readable yet.
    h.engine.open = new Set();
    h.sessions.connectionStateChanged("offline");
    h.sessions.connectionStateChanged("online");
    await settle();
    expect(h.sessions.getSnapshot().trades).toMatchObject([{ id: "c1", live: false, unresolved: true }]);
    await h.sessions.closeSession("BOOM500");
    await settle(1500);

    // The closed session still waits for c1: the market takes no new batch until it is settled.
    h.deps.toast.mockClear();
    await h.sessions.placeBatch(order({ count: 1, sessionTarget: 0, sessionLossLimit: 50 }));
    await settle();
    const storedIds = () => Object.values(h.store.getAll()).flatMap((r) => r.contractIds);
    expect(h.toasts()).toEqual(["A session is already running on Boom 500"]);
    expect(storedIds()).toEqual(["c1"]);

    // c1's figures arrive and its session is journalled; then the market is free again.
    h.engine.finalStates.set("c1", { contract_id: "c1", profit: -3, is_sold: 1 });
    await settle(60_000);
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
    await h.sessions.placeBatch(order({ count: 1, sessionTarget: 0, sessionLossLimit: 50 }));
    await settle();
    expect(storedIds()).toEqual(["c2"]);
  });
});

describe("a closed session whose sell the broker refused", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ["after a restart", "restart"],
    ["after the user switched to another account and back", "switch"],
  ])("%s: is sold again until sold, as the notice promised", async (_name, how) => {
    const h = harness();
    h.sessions.start();
    h.sessions.connectionStateChanged("online", 1);
    await settle();
    await h.sessions.placeBatch(order({ count: 1, sessionTarget: 0, sessionLossLimit: 50 }));
    h.engine.failSells.set("c1", brokerError("RateLimit", "Too many requests"));
    await h.sessions.closeSession("BOOM500");
    await settle(1500);
    expect(h.toasts()).toContain("1 trade is still open on Boom 500 (#c1) - Deriv refused to close it. Varnel keeps trying.");

    let engine = h.engine;
    let sessions = h.sessions;
    if (how === "restart") {
      h.sessions.stop();
      const after = harness();
      for (const [key, record] of Object.entries(h.store.getAll())) after.store.put(key, record);
      engine = after.engine;
      engine.failSells.set("c1", brokerError("RateLimit", "Too many requests"));
      engine.open = new Set(["c1"]);
      engine.finalStates.set("c1", { contract_id: "c1", profit: -1, is_sold: 0 });
      sessions = after.sessions;
      after.sessions.start();
    } else {
      h.state.loginId = "CR2";
      h.sessions.connectionStateChanged("online", 2);
      await settle(1000);
      h.engine.open = new Set(["c1"]);
      h.engine.finalStates.set("c1", { contract_id: "c1", profit: -1, is_sold: 0 });
      h.state.loginId = "CR1";
      h.sessions.connectionStateChanged("online", 3);
    }
    await settle();
    // Taken up again and followed: the session is closed, so nothing but the book sells it.
    expect(sessions.getSnapshot().trades).toMatchObject([{ id: "c1", live: true }]);
    expect(engine.listenerCount("c1")).toBe(1);
    engine.failSells.clear();
    engine.sold.length = 0;
    await settle(120_000);
    expect(engine.sold).toEqual(["c1"]);
  });
});

describe("the login in use changing while a reconciliation waits for the broker", () => {
  it("adopts nothing from the other account's portfolio", async () => {
    const w = bookWorld();
    const a = w.owner("manual-1");
    w.engine.failAt.set(1, lost());
    await a.buy(buy);

    // The list comes back after the user switched to CR2: it is CR2's portfolio, on CR2's socket.
    w.engine.fetchOpenContractIds.mockImplementationOnce(async () => {
      w.account.loginId = "CR2";
      return new Set(["900"]);
    });
    w.engine.finalStates.set("900", openState("900"));
    await a.reconcile();

    expect(a.contracts()).toEqual([]);
    // The buy is still to be looked for on CR1's own portfolio.
    expect(a.lostBuys()).toHaveLength(1);
  });
});

describe("a trade whose final state cannot be read", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("does not bring its session to the loss limit with its last seen profit", async () => {
    const h = harness();
    h.sessions.start();
    await settle();
    await h.sessions.placeBatch(order({ count: 2, sessionTarget: 0, sessionLossLimit: 5 }));
    h.engine.emit("c1", { profit: -4 });
    await settle();

    // c1 left the portfolio while the connection was down (at its own take profit, perhaps).
    h.engine.open = new Set(["c2"]);
    h.engine.finalStates.set("c2", { contract_id: "c2", profit: -0.5, is_sold: 0 });
    h.sessions.connectionStateChanged("offline");
    h.sessions.connectionStateChanged("online");
    await settle();
    expect(h.sessions.getSnapshot().trades).toMatchObject([
      { id: "c1", live: false, unresolved: true },
      { id: "c2", live: true },
    ]);

    // -4 is a guess: only c2's -1.5 is known, well inside the limit of 5.
    h.engine.emit("c2", { profit: -1.5 });
    await settle();
    expect(h.engine.sold).toEqual([]);
  });
});

describe("a stream that cannot be opened", () => {
  it("is tried again with a growing back-off, not every 2 s for ever", async () => {
    const w = bookWorld();
    const a = w.owner("manual-1");
    w.engine.subscribeContractUpdates.mockRejectedValue(brokerError("RateLimit", "Too many requests"));
    await a.buy(buy);

    await w.timers.advance(120_000);
    // 2, 4, 8, 16, 30, 30, 30 s: about seven tries in two minutes, not sixty.
    expect(w.engine.subscribeContractUpdates.mock.calls.length).toBeLessThanOrEqual(10);
  });
});
