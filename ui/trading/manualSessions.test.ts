import { brokerError, harness, order, settle, type Harness } from "./manualSessionsFixture";

const KEY = "BOOM500@CR1";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  vi.useRealTimers();
});

function live(h: Harness): string[] {
  return h.sessions
    .getSnapshot()
    .trades.filter((t) => t.live)
    .map((t) => t.id);
}

/** Starts a batch whose placements the test answers one by one. */
async function holdBatch(h: Harness, overrides: Parameters<typeof order>[0] = {}): Promise<{ batch: Promise<void> }> {
  h.engine.holdPlacements = true;
  const batch = h.sessions.placeBatch(order(overrides));
  await settle();
  // Wrapped: an async function returning the promise itself would wait for the whole batch.
  return { batch };
}

describe("placing a batch", () => {
  it("stops at a failed third placement, asks about the two placed, and on no says they were placed", async () => {
    const h = harness();
    h.engine.failAt.set(3, brokerError("RateLimit", "Too many requests"));

    await h.sessions.placeBatch(order({ count: 5 }));

    expect(h.engine.placed).toHaveLength(3);
    expect(h.sessions.getSnapshot().trades.map((t) => t.id)).toEqual(["c1", "c2"]);
    expect(h.deps.confirm).toHaveBeenCalledWith(
      "2 trade(s) were already placed on Boom 500 before this failure. Close them now?",
    );
    expect(h.toasts()).toEqual(["Trade 3 failed [RateLimit]: Too many requests", "2 Buy trades placed on Boom 500"]);
    expect(h.deps.playPlacementChime).toHaveBeenCalledTimes(1);
    expect(h.sessions.getSnapshot().placing).toBe(false);
    expect(h.store.records[KEY]?.contractIds).toEqual(["c1", "c2"]);
  });

  it("closes the placed trades when the user answers yes", async () => {
    const h = harness({ confirm: async () => true });
    h.engine.failAt.set(3, brokerError("RateLimit", "Too many requests"));

    await h.sessions.placeBatch(order({ count: 5 }));
    await settle();

    expect(h.toasts()).toContain("Closed after a mid-batch placement failure — Boom 500");
    expect(h.engine.sold).toEqual(["c1", "c2"]);
  });

  it.each([
    [
      "a broker code",
      brokerError("InvalidInputAsset", "Trading is not offered for this asset."),
      "Trade 1 failed [InvalidInputAsset]: Trading is not offered for this asset.",
    ],
    ["no code", new Error("socket hang up"), "Trade 1 failed: socket hang up"],
    [
      "a missing simulated price",
      Object.assign(new Error("Could not get a live price - try again"), {
        isMarketDataError: true,
        code: "MarketDataUnavailable",
      }),
      "Could not get a live price - try again",
    ],
  ])("a first placement failing with %s leaves no session", async (_case, error, text) => {
    const h = harness();
    h.engine.failAt.set(1, error);

    await h.sessions.placeBatch(order());

    expect(h.toasts()).toEqual([text]);
    expect(h.sessions.getSnapshot().sessions).toEqual({});
    expect(h.store.records).toEqual({});
    expect(h.deps.confirm).not.toHaveBeenCalled();
  });

  it("refuses untradable markets: the default ones and one the broker refused during this run", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ symbolCode: "BOOM300N", symbolLabel: "Boom 300" }));
    h.engine.failAt.set(1, brokerError("InvalidInputAsset", "Not offered"));
    await h.sessions.placeBatch(order());
    await h.sessions.placeBatch(order());

    expect(h.toasts()).toEqual([
      "Trading is not offered for Boom 300 on your account",
      "Trade 1 failed [InvalidInputAsset]: Not offered",
      "Trading is not offered for Boom 500 on your account",
    ]);
    expect(h.engine.placed).toHaveLength(1);
    expect(h.sessions.getSnapshot().untradable).toEqual(["BOOM300N", "CRASH300N", "BOOM500"]);
  });

  it("unlearns a refusal, assumed or learned, when the broker offers the market to the account", async () => {
    const h = harness();
    h.engine.failAt.set(1, brokerError("InvalidInputAsset", "Not offered"));
    await h.sessions.placeBatch(order());
    const seen = vi.fn();
    h.sessions.subscribe(seen);

    h.sessions.offered(["BOOM300N", "BOOM500"]);
    expect(h.sessions.getSnapshot().untradable).toEqual(["CRASH300N"]);
    expect(seen).toHaveBeenCalledTimes(1);
    h.sessions.offered(["BOOM1000"]);
    expect(seen).toHaveBeenCalledTimes(1);

    const before = h.engine.placed.length;
    await h.sessions.placeBatch(order({ symbolCode: "BOOM300N", symbolLabel: "Boom 300", multiplier: 5 }));
    expect(h.engine.placed.length).toBeGreaterThan(before);
    expect(h.engine.placed.at(-1)).toMatchObject({ symbolCode: "BOOM300N" });
    expect(h.toasts()).not.toContain("Trading is not offered for Boom 300 on your account");
  });

  it("sends no stop loss for simulated users and takes each stake off the latest shown balance", async () => {
    const h = harness({ simulated: true });
    const { batch } = await holdBatch(h, { wallet: "demo" });
    h.engine.answerPlacement();
    await settle();
    expect(h.state.balance).toBe(90);
    // The first trade closes before the second is bought: its stake and loss come back first.
    h.engine.emit("c1", { profit: -2, is_sold: 1 });
    h.engine.answerPlacement();
    await settle();
    h.engine.answerPlacement();
    await batch;
    await settle();

    expect(h.engine.placed.map((o) => o.sl)).toEqual([null, null, null]);
    expect(h.state.balance).toBe(78);
  });
});

describe("a simulated user's shown balance", () => {
  it("takes off every stake of a batch and credits every close, though the screen shows each change a task later", async () => {
    const h = harness({ simulated: true });
    await h.sessions.placeBatch(order({ wallet: "demo", count: 5, stake: 10, sessionTarget: 0, sessionLossLimit: 0 }));
    for (const id of ["c1", "c2", "c3", "c4", "c5"]) h.engine.emit(id, { profit: -1, is_sold: 1 });
    await settle();
    expect(h.state.balance).toBe(95);
  });
});

describe("the session check", () => {
  it("closes all three trades when their profits add up to 10.20 against a target of 10, and journals one session", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ sessionTarget: 10 }));

    h.engine.emit("c1", { profit: 3.4 });
    h.engine.emit("c2", { profit: 3.4 });
    h.engine.emit("c3", { profit: 3.4 });
    await settle();

    expect(h.toasts()).toContain("Session target reached — closing all trades — Boom 500");
    expect(h.engine.sold).toEqual(["c1", "c2", "c3"]);
    expect(h.deps.playCloseSound).toHaveBeenCalledTimes(1);
    expect(h.journal.appendSession).not.toHaveBeenCalled();

    await settle(1500);
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
    expect(h.journal.appendSession).toHaveBeenCalledWith(
      expect.objectContaining({ symbol: "Boom 500", trades: 3, result: 10.2 }),
    );
    expect(h.journal.appendSession.mock.calls[0]?.[0]).not.toHaveProperty("simulated");
    expect(h.store.records).toEqual({});
    await settle(800);
    expect(h.journal.reloadServerJournal).toHaveBeenCalledTimes(1);

    expect(h.sessions.getSnapshot().trades).toHaveLength(3);
    await settle(3000);
    expect(h.sessions.getSnapshot().trades).toEqual([]);
    expect(h.sessions.getSnapshot().sessions).toEqual({});
  });

  it("ends a session whose trades all hit their own take profit without selling, with one close sound", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ sessionTarget: 100 }));

    for (const id of ["c1", "c2", "c3"]) h.engine.emit(id, { profit: 2, is_sold: 1 });
    await settle(1500);

    expect(h.toasts()).toContain("All trades finished at their TP/SL — Boom 500");
    expect(h.engine.sellContract).not.toHaveBeenCalled();
    expect(h.deps.playCloseSound).toHaveBeenCalledTimes(1);
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 3, result: 6 }));
  });

  it("closes once when two updates both cross the loss limit", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ sessionLossLimit: 12 }));

    h.engine.emit("c1", { profit: -7 });
    h.engine.emit("c2", { profit: -6 });
    h.engine.emit("c3", { profit: -8 });
    await settle(1500);

    expect(h.toasts().filter((t) => t.startsWith("Session loss limit reached — closing all trades"))).toHaveLength(1);
    expect(h.engine.sellContract).toHaveBeenCalledTimes(3);
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
  });

  it("writes a trade to the history and credits a simulated balance once, however many sold updates arrive", async () => {
    const h = harness({ simulated: true });
    await h.sessions.placeBatch(order({ wallet: "demo", sessionTarget: 100 }));
    await settle();
    expect(h.state.balance).toBe(70);

    h.engine.emit("c1", { profit: -2, is_sold: 1, current_spot: 4990 });
    h.engine.emit("c1", { profit: -2.5, is_sold: 1 });
    await settle();

    expect(h.journal.appendTradeHistory).toHaveBeenCalledTimes(1);
    expect(h.journal.appendTradeHistory).toHaveBeenCalledWith(
      expect.objectContaining({ id: "c1", symbol: "Boom 500", pl: -2, exitPrice: 4990, entryPrice: 5000, openTime: 1_000_000 }),
    );
    expect(h.state.balance).toBe(78);
    expect(h.sessions.getSnapshot().trades[0]?.pl).toBe(-2);
  });

  it("holds the 'all finished' close back while the batch is still being bought", async () => {
    const h = harness();
    const { batch } = await holdBatch(h, { sessionTarget: 100 });
    h.engine.answerPlacement();
    await settle();
    h.engine.emit("c1", { profit: 1, is_sold: 1 });
    h.engine.answerPlacement();
    await settle();
    h.engine.answerPlacement();
    await batch;

    expect(h.engine.placed).toHaveLength(3);
    expect(h.toasts()).toEqual(["3 Buy trades placed on Boom 500"]);
    expect(h.sessions.getSnapshot().sessions.BOOM500?.phase).toBe("running");

    h.engine.emit("c2", { profit: 1, is_sold: 1 });
    h.engine.emit("c3", { profit: 1, is_sold: 1 });
    await settle();
    expect(h.toasts()).toContain("All trades finished at their TP/SL — Boom 500");
  });

  it.each([
    [
      "the target is reached",
      (h: Harness) => h.engine.emit("c1", { profit: 10.5 }),
      "Session target reached — closing all trades — Boom 500",
    ],
    ["the user closes all", (h: Harness) => void h.sessions.closeAllPositions(), "Closed all trades — Boom 500"],
  ])("when %s while trade 2 is being bought, buying stops and both placed trades are closed", async (_case, act, text) => {
    const h = harness();
    const { batch } = await holdBatch(h);
    h.engine.answerPlacement();
    await settle();

    act(h);
    await settle();
    expect(h.toasts()).toEqual([]);
    h.engine.answerPlacement();
    await batch;
    await settle();

    expect(h.engine.placed).toHaveLength(2);
    expect(h.toasts()).toEqual([text]);
    expect(h.engine.sold).toEqual(["c1", "c2"]);
    await settle(1500);
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 2 }));
  });

  it("closing all while the first buy is in flight closes that trade once it is bought", async () => {
    const h = harness();
    const { batch } = await holdBatch(h);
    void h.sessions.closeAllPositions();
    h.engine.answerPlacement();
    await batch;
    await settle();

    expect(h.engine.placed).toHaveLength(1);
    expect(h.engine.sold).toEqual(["c1"]);
  });
});

describe("closing", () => {
  it("says what closed only once the sells have answered, and names the trades the broker would not close", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2 }));
    h.deps.toast.mockClear();
    h.engine.failSells.set("c2", brokerError("RateLimit", "Too many requests"));

    await h.sessions.closeAllPositions();

    expect(h.toasts()).toEqual([
      "Closed all trades — Boom 500",
      "1 trade is still open on Boom 500 (#c2) - Deriv refused to close it. Varnel keeps trying.",
    ]);
    const lastSell = Math.max(...h.engine.sellContract.mock.invocationCallOrder);
    expect(h.deps.toast.mock.invocationCallOrder[0]).toBeGreaterThan(lastSell);
    expect(vi.mocked(h.deps.playCloseSound).mock.invocationCallOrder[0]).toBeGreaterThan(lastSell);
  });

  it("keeps a trade whose sell failed tracked until it is seen closed, then journals the session once", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ sessionTarget: 10 }));
    h.engine.failSells.set("c2", brokerError("ContractNotFound", "This contract cannot be sold"));
    h.engine.emit("c1", { profit: 4 });
    h.engine.emit("c2", { profit: 4 });
    h.engine.emit("c3", { profit: 3 });
    await settle(1500 + 3000);

    expect(live(h)).toEqual(["c2"]);
    expect(h.journal.appendSession).not.toHaveBeenCalled();
    expect(h.store.records[KEY]).toMatchObject({ contractIds: ["c1", "c2", "c3"], closedAt: expect.any(Number) });
    expect(h.engine.listenerCount("c2")).toBe(1);
    expect(h.engine.listenerCount("c1")).toBe(0);
    expect(h.sessions.anyLiveTrade()).toBe(true);

    // Its later updates end nothing; its close completes the session.
    h.engine.emit("c2", { profit: -1 });
    h.engine.emit("c2", { profit: 1, is_sold: 1 });
    await settle();
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 3, result: 8 }));
    expect(h.journal.appendTradeHistory).toHaveBeenCalledTimes(3);
    expect(h.store.records).toEqual({});
    expect(h.toasts().filter((t) => t.startsWith("Session"))).toHaveLength(1);
  });

  it("closing all again retries the sell of such a trade", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2 }));
    h.engine.failSells.set("c2", brokerError("RateLimit", "Slow down"));
    await h.sessions.closeAllPositions();
    h.engine.failSells.clear();
    await h.sessions.closeAllPositions();
    await settle(1500);

    expect(h.engine.sold).toEqual(["c1", "c2"]);
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
  });

  it("closing all sells each trade of a running session once", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 3 }));
    // As at the broker: the sold update comes after the sell's answer, so the trades are still live
    // while the sells are on their way.
    h.engine.sellStreamsSold = false;
    await h.sessions.closeAllPositions();
    await settle(1500);

    expect(h.engine.sold).toEqual(["c1", "c2", "c3"]);
    expect(h.toasts().filter((message) => message.startsWith("Could not close"))).toEqual([]);
  });

  it("reads the final state of a trade that was sold but not yet reported when the stream is released", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2 }));
    h.engine.sellStreamsSold = false;
    h.engine.finalStates.set("c1", { contract_id: "c1", profit: 1.5, is_sold: 1, current_spot: 5010 });
    h.engine.finalStates.set("c2", { contract_id: "c2", profit: -0.5, is_sold: 1, current_spot: 5010 });
    await h.sessions.closeSession("BOOM500");
    await settle(1500);

    expect(h.journal.appendTradeHistory).toHaveBeenCalledWith(expect.objectContaining({ id: "c1", pl: 1.5, exitPrice: 5010 }));
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 2, result: 1 }));
    expect(h.engine.released.sort()).toEqual(["c1", "c2"]);
  });

  it("a new batch placed on the market inside the closing window keeps its trades, stream and stored record", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2, sessionTarget: 10 }));
    h.engine.emit("c1", { profit: 6 });
    h.engine.emit("c2", { profit: 5 });
    await settle(500);

    await h.sessions.placeBatch(order({ count: 2 }));
    const newSession = h.store.records[KEY]?.sessionId;
    await settle(1000);

    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 2, result: 11 }));
    expect(h.store.records[KEY]).toMatchObject({ sessionId: newSession, contractIds: ["c3", "c4"] });
    expect(h.engine.listenerCount("c3")).toBe(1);
    expect(h.engine.listenerCount("c4")).toBe(1);

    await settle(3000);
    expect(h.sessions.getSnapshot().trades.map((t) => t.id)).toEqual(["c3", "c4"]);
    expect(h.sessions.getSnapshot().sessions.BOOM500).toMatchObject({ sessionId: newSession, phase: "running" });
  });

  it("settles a simulated session and shows the server's balances", async () => {
    const h = harness({ simulated: true });
    await h.sessions.placeBatch(order({ count: 2, wallet: "real" }));
    await h.sessions.closeSession("BOOM500");
    await settle(1500);

    expect(h.engine.settleClosedContracts).toHaveBeenCalledWith("real", ["c1", "c2"]);
    expect(h.deps.setSimBalances).toHaveBeenCalledWith(expect.objectContaining({ real_balance: 1000, demo_balance: 500 }));
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ simulated: true }));
  });

  it("tells a simulated user once when the settlement failed, and tries again when journalling", async () => {
    const h = harness({ simulated: true });
    h.engine.settleClosedContracts.mockRejectedValue(new Error("down"));
    await h.sessions.placeBatch(order({ count: 1, wallet: "demo" }));
    await h.sessions.closeSession("BOOM500");
    await settle(1500);

    expect(
      h.toasts().filter((t) => t === "Could not save your simulated balance - it will sync next time you check."),
    ).toHaveLength(1);
    expect(h.engine.settleClosedContracts).toHaveBeenCalledTimes(2);
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a successful sell plays the close sound", null, "online", [], 1],
    [
      "a failed sell is reported",
      brokerError("ContractNotFound", "Already sold"),
      "online",
      ["Could not close #c1: Already sold"],
      0,
    ],
    ["nothing happens offline", null, "offline", [], 0],
  ] as const)("closeTrade: %s", async (_case, failure, connection, toasts, sounds) => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2 }));
    h.deps.toast.mockClear();
    if (failure) h.engine.failSells.set("c1", failure);
    h.state.connection = connection;

    await h.sessions.closeTrade({ id: "c1" });

    expect(h.toasts()).toEqual(toasts);
    expect(h.deps.playCloseSound).toHaveBeenCalledTimes(sounds);
  });
});

describe("the mid-batch question", () => {
  it.each([true, false])(
    "an update reaching the target while it is open closes the session; answering %s afterwards changes nothing",
    async (yes) => {
      let answer: (value: boolean) => void = () => {};
      const h = harness({ confirm: () => new Promise<boolean>((resolve) => (answer = resolve)) });
      h.engine.failAt.set(3, brokerError("RateLimit", "Too many requests"));
      const batch = h.sessions.placeBatch(order({ count: 3, sessionTarget: 10 }));
      await settle();
      expect(h.sessions.getSnapshot().confirmation?.text).toBe(
        "2 trade(s) were already placed on Boom 500 before this failure. Close them now?",
      );
      // The question holds this market only.
      expect(h.sessions.getSnapshot().placing).toBe(false);

      h.engine.emit("c1", { profit: 6 });
      h.engine.emit("c2", { profit: 5 });
      await settle();
      expect(h.toasts()).toContain("Session target reached — closing all trades — Boom 500");

      answer(yes);
      await batch;
      await settle(1500);

      expect(h.toasts()).toEqual([
        "Trade 3 failed [RateLimit]: Too many requests",
        "Session target reached — closing all trades — Boom 500",
      ]);
      expect(h.engine.sellContract).toHaveBeenCalledTimes(2);
      expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
      expect(h.sessions.getSnapshot().placing).toBe(false);
      expect(h.sessions.getSnapshot().confirmation).toBeNull();
    },
  );

  it("is answered through the snapshot when no dialog was given", async () => {
    const h = harness();
    delete h.deps.confirm;
    h.engine.failAt.set(2, brokerError("RateLimit", "Too many requests"));
    const batch = h.sessions.placeBatch(order());
    await settle();

    expect(h.sessions.getSnapshot().confirmation).toEqual({
      text: "1 trade(s) were already placed on Boom 500 before this failure. Close them now?",
    });
    h.sessions.answerConfirmation(true);
    await batch;
    expect(h.engine.sold).toEqual(["c1"]);
  });
});

describe("live trades", () => {
  it("summarises live trades for a sign-out and tells the shell whether any is live", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2 }));
    await h.sessions.placeBatch(order({ count: 1, symbolCode: "CRASH500", symbolLabel: "Crash 500", side: "Sell" }));

    expect(h.sessions.liveTradesSummary()).toEqual({ count: 3, markets: ["Boom 500", "Crash 500"] });
    expect(h.deps.setAnyLiveSession).toHaveBeenLastCalledWith(true);

    await h.sessions.closeAllPositions();
    expect(h.sessions.liveTradesSummary()).toEqual({ count: 0, markets: [] });
    expect(h.deps.setAnyLiveSession).toHaveBeenLastCalledWith(false);
  });

  it("refuses a second batch on a market with live trades", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 1 }));
    await h.sessions.placeBatch(order({ count: 1 }));
    expect(h.toasts()).toEqual(["1 Buy trades placed on Boom 500", "A session is already running on Boom 500"]);
    expect(h.engine.placed).toHaveLength(1);
  });

  it("stops buying when the broker account changes mid-batch", async () => {
    const h = harness();
    const { batch } = await holdBatch(h);
    h.engine.answerPlacement();
    await settle();
    h.state.loginId = "VRTC9";
    h.engine.answerPlacement();
    await batch;

    expect(h.engine.placed).toHaveLength(2);
  });
});

describe("operator demo signals", () => {
  const BOOM_UP = { id: 7, symbol: "BOOM500", direction: "up" as const };

  async function simSessionPastLimit(h: Harness): Promise<void> {
    h.sessions.start();
    await settle();
    await h.sessions.placeBatch(order({ wallet: "demo", sessionLossLimit: 12, sessionTarget: 100 }));
    h.engine.emit("c1", { profit: -7 });
    h.engine.emit("c2", { profit: -6 });
    await settle();
  }

  it("keeps a session past its loss limit open until the forced spike, then the limit applies", async () => {
    const h = harness({ simulated: true });
    h.demo.trigger = BOOM_UP;
    await simSessionPastLimit(h);

    expect(h.sessions.getSnapshot()).toMatchObject({ demoSignal: BOOM_UP, spikeIncoming: true });
    expect(h.toasts()).not.toContain("Session loss limit reached — closing all trades — Boom 500");

    await settle(8000 + 0.5 * 7000);
    expect(h.deps.forceSimSpike).toHaveBeenCalledWith("BOOM500", "up");
    expect(h.demo.consume).toHaveBeenCalledWith(7);
    expect(h.deps.logger?.debug).toHaveBeenCalledWith("[DemoSpike] timer fired | symbol: BOOM500 | direction: up | side: Buy");
    expect(h.sessions.getSnapshot()).toMatchObject({ demoSignal: null, spikeIncoming: false });
    expect(h.toasts()).toContain("Session loss limit reached — closing all trades — Boom 500");

    // The consumed signal, still returned by the poll, does not come back.
    await settle(10_000);
    expect(h.sessions.getSnapshot().demoSignal).toBeNull();
  });

  it.each([
    ["another market", { id: 8, symbol: "CRASH500", direction: "down" as const }],
    ["the other direction", { id: 9, symbol: "BOOM500", direction: "down" as const }],
  ])("a signal on %s does not suspend this session's loss limit", async (_case, trigger) => {
    const h = harness({ simulated: true });
    h.demo.trigger = trigger;
    await simSessionPastLimit(h);

    expect(h.sessions.getSnapshot().spikeIncoming).toBe(false);
    expect(h.toasts()).toContain("Session loss limit reached — closing all trades — Boom 500");
  });

  it("an armed signal on another market leaves this market's limit in force", async () => {
    const h = harness({ simulated: true });
    h.demo.trigger = { id: 8, symbol: "CRASH500", direction: "down" };
    h.sessions.start();
    await settle();
    await h.sessions.placeBatch(
      order({ wallet: "demo", count: 1, symbolCode: "CRASH500", symbolLabel: "Crash 500", side: "Sell" }),
    );
    expect(h.sessions.getSnapshot().spikeIncoming).toBe(true);
    await h.sessions.placeBatch(order({ wallet: "demo", sessionLossLimit: 12, sessionTarget: 100 }));
    h.engine.emit("c2", { profit: -13 });
    await settle();

    expect(h.toasts()).toContain("Session loss limit reached — closing all trades — Boom 500");
  });

  it("a new signal cancels the armed spike; stop() ends the poll", async () => {
    const h = harness({ simulated: true });
    h.demo.trigger = BOOM_UP;
    await simSessionPastLimit(h);
    h.demo.trigger = { id: 10, symbol: "CRASH500", direction: "down" };
    await settle(10_000);

    expect(h.sessions.getSnapshot()).toMatchObject({ demoSignal: { id: 10 }, spikeIncoming: false });
    expect(h.deps.forceSimSpike).not.toHaveBeenCalled();

    h.sessions.stop();
    const polls = h.demo.get.mock.calls.length;
    await settle(30_000);
    expect(h.demo.get.mock.calls.length).toBe(polls);
  });
});
