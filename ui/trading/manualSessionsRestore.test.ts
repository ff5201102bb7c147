import { brokerError, harness, order, settle, storedSession, type Harness } from "./manualSessionsFixture";
import type { ConnectionState } from "./manualSessionTypes";
import type { ContractUpdate } from "./types";

const KEY = "BOOM500@CR1";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  vi.useRealTimers();
});

function sold(id: string, profit: number): ContractUpdate {
  return { contract_id: id, profit, is_sold: 1 };
}

function open(id: string, profit: number, fields: Record<string, unknown> = {}): ContractUpdate {
  return { contract_id: id, profit, is_sold: 0, ...fields };
}

function trades(h: Harness): [string, boolean, number][] {
  return h.sessions.getSnapshot().trades.map((t) => [t.id, t.live, t.pl]);
}

async function reconnect(h: Harness): Promise<void> {
  h.sessions.connectionStateChanged("offline");
  h.sessions.connectionStateChanged("online");
  await settle();
}

describe("restoring at start-up", () => {
  it("rebuilds a stored session of 4 contracts with 1 still open and reports what closed meanwhile", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ contractIds: ["11", "12", "13", "14"] }));
    h.engine.open = new Set(["12"]);
    h.engine.finalStates.set("11", sold("11", -1.2));
    h.engine.finalStates.set("12", open("12", 0.5));
    h.engine.finalStates.set("13", sold("13", -1));
    h.engine.finalStates.set("14", sold("14", -1));

    h.sessions.start();
    await settle();

    expect(trades(h)).toEqual([
      ["11", false, -1.2],
      ["12", true, 0.5],
      ["13", false, -1],
      ["14", false, -1],
    ]);
    expect(h.deps.toast).toHaveBeenCalledWith("Synced. 1 trade still open, 3 closed while offline (P/L -$3.20).", "good", {
      sound: true,
    });
    expect(h.journal.appendTradeHistory.mock.calls.map((c) => (c[0] as { id: string }).id)).toEqual(["11", "13", "14"]);
    expect(h.engine.listenerCount("12")).toBe(1);
    expect(h.sessions.getSnapshot().sessions.BOOM500).toMatchObject({ phase: "running", target: 10, limit: 12 });
  });

  it("believes the contract's own state over a portfolio read a moment earlier", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ contractIds: ["11", "12"] }));
    h.engine.open = new Set(["11"]);
    h.engine.finalStates.set("11", sold("11", 2));
    h.engine.finalStates.set("12", open("12", -1));

    h.sessions.start();
    await settle();

    expect(trades(h)).toEqual([
      ["11", false, 2],
      ["12", true, -1],
    ]);
    expect(h.engine.listenerCount("12")).toBe(1);
  });

  it("ends a stored session whose trades all closed meanwhile", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ contractIds: ["11", "12"] }));
    h.engine.finalStates.set("11", sold("11", 2));
    h.engine.finalStates.set("12", sold("12", 1));

    h.sessions.start();
    await settle(1500);

    expect(h.toasts()).toEqual([
      "All trades finished at their TP/SL — Boom 500",
      "Synced. 0 trades still open, 2 closed while offline (P/L $3.00).",
    ]);
    expect(h.journal.appendSession).toHaveBeenCalledWith(
      expect.objectContaining({ trades: 2, result: 3, sessionId: "s-stored" }),
    );
    expect(h.store.records).toEqual({});
  });

  it("sells what a session stored as closed left open, and journals it once that closes, without judging it again", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ contractIds: ["11", "12"], closedAt: 900_000 }));
    h.engine.open = new Set(["12"]);
    h.engine.finalStates.set("11", sold("11", -20));
    h.engine.finalStates.set("12", open("12", -1));
    h.engine.profits.set("12", -2);

    h.sessions.start();
    await settle();
    expect(h.toasts().some((t) => t.startsWith("Session loss limit"))).toBe(false);
    expect(h.engine.sold).toEqual(["12"]);
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 2, result: -22 }));
    expect(h.store.records).toEqual({});
  });

  it("shows the verify notice and retries every 10 s until the open contracts can be read", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ contractIds: ["11"] }));
    h.engine.open = brokerError("Disconnected", "Connection lost");

    h.sessions.start();
    await settle(4000);
    expect(h.engine.fetchOpenContractIds).toHaveBeenCalledTimes(3);
    expect(h.sessions.getSnapshot().reconcileNotice).toBe("Some trades could not be verified - retrying");

    h.engine.open = new Set(["11"]);
    await settle(10_000);
    expect(h.sessions.getSnapshot().reconcileNotice).toBeNull();
    expect(trades(h)).toEqual([["11", true, 0]]);
  });

  it("drops the verify notice when the session it was about ends meanwhile", async () => {
    const h = harness();
    h.sessions.start();
    await h.sessions.placeBatch(order({ count: 1, sessionTarget: 100 }));
    h.engine.open = brokerError("Disconnected", "Connection lost");
    await reconnect(h);
    await settle(4000);
    expect(h.sessions.getSnapshot().reconcileNotice).toBe("Some trades could not be verified - retrying");

    h.engine.emit("c1", { profit: 1, is_sold: 1 });
    await settle(1500);
    expect(h.store.records).toEqual({});
    await settle(10_000);
    expect(h.sessions.getSnapshot().reconcileNotice).toBeNull();
  });

  it("keeps the verify notice while another market still cannot be verified", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ contractIds: ["11"] }));
    h.store.put(
      "CRASH500@CR1",
      storedSession({ symbolCode: "CRASH500", symbolLabel: "Crash 500", contractIds: ["21"], sessionId: "s2" }),
    );
    h.engine.open = new Set(["11", "21"]);
    const lost = brokerError("Disconnected", "Connection lost");
    h.engine.fetchOpenContractIds.mockRejectedValueOnce(lost).mockRejectedValueOnce(lost).mockRejectedValueOnce(lost);

    h.sessions.start();
    await settle(4000);

    expect(trades(h)).toEqual([["21", true, 0]]);
    expect(h.sessions.getSnapshot().reconcileNotice).toBe("Some trades could not be verified - retrying");
  });
});

describe("what a restart says it found", () => {
  it("counts as closed while offline only trades not already in the history", async () => {
    const h = harness();
    h.store.put(
      KEY,
      storedSession({
        contractIds: ["11", "12", "13"],
        contracts: [
          {
            id: "11",
            symbolCode: "BOOM500",
            side: "Buy",
            stake: 10,
            pl: -1,
            live: false,
            final: true,
            entryPrice: null,
            openTime: null,
          },
        ],
      }),
    );
    h.engine.open = new Set(["13"]);
    h.engine.finalStates.set("11", sold("11", -1));
    h.engine.finalStates.set("12", sold("12", 2));
    h.engine.finalStates.set("13", open("13", 0.5));

    h.sessions.start();
    await settle();

    expect(h.toasts()).toEqual(["Synced. 1 trade still open, 1 closed while offline (P/L $2.00)."]);
    expect(h.journal.appendTradeHistory.mock.calls.map((c) => c[0].id)).toEqual(["12"]);
  });

  it("says that a batch cut short while it was being placed placed only some of its trades", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ count: 3, contractIds: ["11"], placing: true }));
    h.engine.open = new Set(["11"]);
    h.engine.finalStates.set("11", open("11", 0.5));

    h.sessions.start();
    await settle();

    expect(h.toasts()).toEqual([
      "Only 1 of 3 trades on Boom 500 were placed before Varnel stopped; the rest were not placed.",
      "Synced. 1 trade still open, 0 closed while offline (P/L $0.00).",
    ]);
  });
});

describe("restoring after a reconnection", () => {
  it("runs when the connection comes back from offline or degraded, not on other changes", async () => {
    const h = harness();
    h.sessions.start();
    await settle();
    const calls = (): number => h.engine.fetchOpenContractIds.mock.calls.length;
    h.store.put(KEY, storedSession({ contractIds: ["11"] }));

    h.sessions.connectionStateChanged("online");
    await settle();
    expect(calls()).toBe(0);
    h.sessions.connectionStateChanged("degraded");
    h.sessions.connectionStateChanged("online");
    await settle();
    expect(calls()).toBe(1);
  });

  it.each<{ what: string; reports: [ConnectionState, number][]; restores: number }>([
    { what: "the first report after start only notes the socket", reports: [["online", 3]], restores: 0 },
    {
      what: "the same socket reported again",
      reports: [
        ["online", 1],
        ["online", 1],
      ],
      restores: 0,
    },
    {
      what: "a new socket whose gap was never reported",
      reports: [
        ["online", 1],
        ["online", 2],
      ],
      restores: 1,
    },
    {
      what: "a new socket, once it is online",
      reports: [
        ["online", 1],
        ["degraded", 2],
        ["online", 2],
      ],
      restores: 1,
    },
    {
      what: "back from offline on a new socket, once",
      reports: [
        ["online", 1],
        ["offline", 1],
        ["online", 2],
      ],
      restores: 1,
    },
  ])("runs for a new broker socket: $what", async ({ reports, restores }) => {
    const h = harness();
    h.sessions.start();
    await settle();
    h.store.put(KEY, storedSession({ contractIds: ["11"] }));

    for (const [state, socket] of reports) h.sessions.connectionStateChanged(state, socket);
    await settle();

    expect(h.engine.fetchOpenContractIds).toHaveBeenCalledTimes(restores);
  });

  it("re-subscribes each open trade without leaving the earlier listener behind", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2 }));
    h.engine.open = new Set(["c1", "c2"]);

    await reconnect(h);

    expect(h.engine.listenerCount("c1")).toBe(1);
    expect(h.engine.listenerCount("c2")).toBe(1);
    expect(h.engine.released.sort()).toEqual(["c1", "c2"]);
  });

  it("counts only trades that closed while away, and never takes a profit it could not read as final", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 3, sessionTarget: 100, sessionLossLimit: 100 }));
    h.engine.emit("c1", { profit: 1, is_sold: 1 });
    h.engine.emit("c2", { profit: -1.5 });
    h.engine.open = new Set(["c3"]);

    await reconnect(h);

    // c2 left the portfolio but its sold state cannot be read: it is neither closed nor counted.
    expect(h.deps.toast).toHaveBeenCalledWith("Synced. 1 trade still open, 0 closed while offline (P/L $0.00).", "good", {
      sound: true,
    });
    expect(h.journal.appendTradeHistory).toHaveBeenCalledTimes(1);
    expect(h.sessions.getSnapshot().trades.find((t) => t.id === "c2")).toMatchObject({ live: false, unresolved: true });
    expect(h.store.records[KEY]?.contracts?.find((c) => c.id === "c2")).toMatchObject({ live: true, final: false });

    // The broker's figures come later and are the ones written.
    h.engine.finalStates.set("c2", sold("c2", -2.25));
    await settle(2000);

    expect(h.journal.appendTradeHistory).toHaveBeenCalledWith(expect.objectContaining({ id: "c2", pl: -2.25 }));
    expect(trades(h)).toEqual([
      ["c1", false, 1],
      ["c2", false, -2.25],
      ["c3", true, 0],
    ]);
  });

  it("gives up when the session closes while the open contracts are being read", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 2, sessionTarget: 10 }));
    let answer: (ids: Set<string>) => void = () => {};
    h.engine.fetchOpenContractIds.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await reconnect(h);
    const subscriptions = h.engine.subscribeContractUpdates.mock.calls.length;

    h.engine.emit("c1", { profit: 6 });
    h.engine.emit("c2", { profit: 5 });
    await settle();
    answer(new Set(["c1", "c2"]));
    await settle(1500);

    expect(h.engine.subscribeContractUpdates.mock.calls.length).toBe(subscriptions);
    expect(h.toasts().filter((t) => t.startsWith("Synced"))).toEqual([]);
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 2, result: 11 }));
  });
});

describe("accounts", () => {
  it("restores only the sessions of the broker login in use and leaves the others stored", async () => {
    const h = harness();
    h.store.put(KEY, storedSession({ contractIds: ["11"] }));
    h.store.put(
      "CRASH500@VRTC9",
      storedSession({ symbolCode: "CRASH500", symbolLabel: "Crash 500", contractIds: ["21"], loginId: "VRTC9", sessionId: "s9" }),
    );
    h.engine.open = new Set(["11"]);

    h.sessions.start();
    await settle();

    expect(trades(h)).toEqual([["11", true, 0]]);
    expect(h.engine.fetchFinalContractState).not.toHaveBeenCalledWith("21");
    expect(h.store.records["CRASH500@VRTC9"]?.contractIds).toEqual(["21"]);
  });

  it("shows the switched-to account's stored session once its socket opens, though the switch was never seen offline", async () => {
    const h = harness();
    h.store.put("BOOM500@VRTC9", storedSession({ contractIds: ["21"], loginId: "VRTC9", sessionId: "s9" }));
    h.engine.open = new Set(["21"]);
    h.engine.finalStates.set("21", open("21", 0.4));
    h.sessions.start();
    h.sessions.connectionStateChanged("online", 1);
    await settle();
    expect(trades(h)).toEqual([]);

    // The switch: the login changes, then the new socket opens; the renders in between may never
    // show the gap, so the controller hears "online" with a new socket and nothing else.
    h.state.loginId = "VRTC9";
    h.sessions.connectionStateChanged("online", 2);
    await settle();

    expect(trades(h)).toEqual([["21", true, 0.4]]);
    expect(h.engine.listenerCount("21")).toBe(1);
    expect(h.store.records["BOOM500@VRTC9"]?.contractIds).toEqual(["21"]);
  });

  it("does not judge the switched-to account's contracts on the earlier account's socket", async () => {
    const h = harness();
    h.store.put("BOOM500@VRTC9", storedSession({ contractIds: ["21"], loginId: "VRTC9", sessionId: "s9" }));
    // What the earlier account's socket answers: none of VRTC9's contracts, and no state for them.
    h.engine.open = new Set();
    h.sessions.start();
    h.sessions.connectionStateChanged("online", 1);
    await settle();

    // The login has changed but the new socket is not open yet; a heartbeat recovery comes first.
    h.state.loginId = "VRTC9";
    h.sessions.connectionStateChanged("degraded", 1);
    h.sessions.connectionStateChanged("online", 1);
    await settle();
    expect(trades(h)).toEqual([]);
    expect(h.journal.appendTradeHistory).not.toHaveBeenCalled();
    expect(h.store.records["BOOM500@VRTC9"]?.contractIds).toEqual(["21"]);

    // The new socket serves VRTC9, which knows its contract.
    h.engine.open = new Set(["21"]);
    h.engine.finalStates.set("21", open("21", 0.4));
    h.sessions.connectionStateChanged("online", 2);
    await settle();
    expect(trades(h)).toEqual([["21", true, 0.4]]);
  });

  it("after a switch, the earlier account's sessions leave memory but stay stored for its return", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 1 }));
    h.store.put(
      "CRASH500@VRTC9",
      storedSession({ symbolCode: "CRASH500", symbolLabel: "Crash 500", contractIds: ["21"], loginId: "VRTC9", sessionId: "s9" }),
    );

    h.state.loginId = "VRTC9";
    h.engine.open = new Set(["21"]);
    await reconnect(h);

    expect(trades(h)).toEqual([["21", true, 0]]);
    expect(h.engine.listenerCount("c1")).toBe(0);
    expect(h.store.records[KEY]?.contractIds).toEqual(["c1"]);
    expect(h.journal.appendSession).not.toHaveBeenCalled();

    h.state.loginId = "CR1";
    h.engine.open = new Set(["c1"]);
    await reconnect(h);
    expect(trades(h)).toEqual([["c1", true, 0]]);
  });

  it("a contract bought for the earlier account after the switch goes into that account's stored session", async () => {
    const h = harness();
    h.engine.holdPlacements = true;
    const batch = h.sessions.placeBatch(order({ count: 3 }));
    await settle();
    h.engine.answerPlacement();
    await settle();

    h.state.loginId = "VRTC9";
    await reconnect(h);
    h.engine.answerPlacement();
    await batch;

    expect(h.engine.placed).toHaveLength(2);
    expect(h.store.records[KEY]?.contractIds).toEqual(["c1", "c2"]);
    expect(trades(h)).toEqual([]);
    expect(h.sessions.getSnapshot().placing).toBe(false);
  });

  it("keeps two accounts' sessions on the same market apart", async () => {
    const h = harness();
    await h.sessions.placeBatch(order({ count: 1 }));
    h.state.loginId = "VRTC9";
    await reconnect(h);
    await h.sessions.placeBatch(order({ count: 1 }));

    expect(Object.keys(h.store.records).sort()).toEqual(["BOOM500@CR1", "BOOM500@VRTC9"]);
  });
});

describe("a program that dies while a buy is on its way", () => {
  const lookalike = { underlying: "BOOM500", contract_type: "MULTUP", buy_price: 10, purchase_time: 1000 };

  it("keeps the buy stored as unconfirmed until it answers, so the next start adopts the contract it made", async () => {
    const h = harness();
    h.engine.holdPlacements = true;
    void h.sessions.placeBatch(order({ count: 3 }));
    await settle();
    expect(h.store.records[KEY]).toMatchObject({ contractIds: [], unconfirmedBuys: 1 });
    h.engine.answerPlacement();
    await settle();
    expect(h.store.records[KEY]).toMatchObject({ contractIds: ["c1"], unconfirmedBuys: 1 });

    // The program dies here, with the second buy made at the broker but not answered.
    const next = harness();
    const left = h.store.records[KEY];
    if (!left) throw new Error("no stored session");
    next.store.put(KEY, left);
    next.engine.open = new Set(["c1", "x2"]);
    next.engine.finalStates.set("c1", open("c1", 0.1, lookalike));
    next.engine.finalStates.set("x2", open("x2", 0.2, lookalike));
    next.sessions.start();
    await settle();

    expect(trades(next)).toEqual([
      ["c1", true, 0.1],
      ["x2", true, 0.2],
    ]);
    expect(next.store.records[KEY]?.contractIds).toEqual(["c1", "x2"]);
    expect(next.store.records[KEY]).not.toHaveProperty("unconfirmedBuys");
  });

  it("leaves nothing unconfirmed once every buy has answered or been refused", async () => {
    const h = harness();
    h.engine.failAt.set(3, brokerError("InsufficientBalance", "Your account balance is insufficient"));
    await h.sessions.placeBatch(order({ count: 3 }));
    await settle();
    expect(h.store.records[KEY]?.contractIds).toEqual(["c1", "c2"]);
    expect(h.store.records[KEY]).not.toHaveProperty("unconfirmedBuys");
  });
});

describe("a buy lost with the connection", () => {
  const bought = Math.floor(1_000_000 / 1000);

  it("adopts the matching unknown contract once the portfolio can be read again", async () => {
    const h = harness();
    h.engine.failAt.set(2, brokerError("Disconnected", "Connection lost"));
    h.engine.open = brokerError("NotConnected", "Not connected to Deriv");
    h.store.put(
      "CRASH500@CR1",
      storedSession({ symbolCode: "CRASH500", symbolLabel: "Crash 500", contractIds: ["q1"], sessionId: "s2" }),
    );
    const lookalike = { underlying: "BOOM500", contract_type: "MULTUP", buy_price: 10, purchase_time: bought };
    h.engine.finalStates.set("x9", open("x9", 0.3, lookalike));
    h.engine.finalStates.set("q1", open("q1", 0, lookalike));
    h.engine.finalStates.set("y7", open("y7", 0, { ...lookalike, underlying: "CRASH500", underlying_symbol: "CRASH500" }));
    h.engine.finalStates.set("z5", open("z5", 0, { ...lookalike, contract_type: "MULTDOWN" }));
    h.engine.finalStates.set("old", open("old", 0, { ...lookalike, purchase_time: bought - 600 }));

    await h.sessions.placeBatch(order({ count: 3 }));
    await settle(4000);
    expect(h.store.records[KEY]).toMatchObject({ contractIds: ["c1"], unconfirmedBuys: 1 });
    expect(h.sessions.getSnapshot().reconcileNotice).toBe("Some trades could not be verified - retrying");

    h.engine.open = new Set(["c1", "q1", "y7", "z5", "old", "x9"]);
    await reconnect(h);

    expect(trades(h)).toEqual([
      ["c1", true, 0],
      ["x9", true, 0.3],
      ["q1", true, 0],
    ]);
    expect(h.store.records[KEY]?.contractIds).toEqual(["c1", "x9"]);
    expect(h.store.records[KEY]).not.toHaveProperty("unconfirmedBuys");
    expect(h.engine.listenerCount("x9")).toBe(1);
  });

  it("a first buy lost with the connection keeps the session until the portfolio shows whether it went out", async () => {
    const h = harness();
    h.engine.failAt.set(1, brokerError("Disconnected", "Connection lost"));
    h.engine.open = brokerError("NotConnected", "Not connected to Deriv");

    await h.sessions.placeBatch(order({ count: 3 }));
    await settle(4000);
    expect(h.store.records[KEY]).toMatchObject({ contractIds: [], unconfirmedBuys: 1 });
    expect(h.sessions.getSnapshot().sessions.BOOM500?.phase).toBe("running");
    expect(h.toasts()).toEqual(["Trade 1 failed [Disconnected]: Connection lost"]);

    h.engine.open = new Set();
    await reconnect(h);

    // Nothing went out: the session is gone again.
    expect(h.store.records).toEqual({});
    expect(h.sessions.getSnapshot().sessions).toEqual({});
    expect(h.journal.appendSession).not.toHaveBeenCalled();
  });

  it("a contract adopted into a session that was closed meanwhile is closed too, and counted in its journal entry", async () => {
    const h = harness();
    h.engine.failAt.set(2, brokerError("Disconnected", "Connection lost"));
    h.engine.open = brokerError("NotConnected", "Not connected to Deriv");
    h.engine.finalStates.set(
      "x9",
      open("x9", 0.5, { underlying: "BOOM500", contract_type: "MULTUP", buy_price: 10, purchase_time: bought }),
    );
    await h.sessions.placeBatch(order({ count: 3 }));
    await settle(4000);
    await h.sessions.closeSession("BOOM500");
    await settle(1500);
    expect(h.journal.appendSession).not.toHaveBeenCalled();

    h.engine.open = new Set(["x9"]);
    h.engine.profits.set("x9", 0.5);
    await reconnect(h);
    await settle();

    expect(h.engine.sold).toEqual(["c1", "x9"]);
    expect(h.journal.appendSession).toHaveBeenCalledTimes(1);
    expect(h.journal.appendSession).toHaveBeenCalledWith(expect.objectContaining({ trades: 2, result: 0.5 }));
  });
});

describe("simulated users at start-up", () => {
  it("settles what an earlier run left open and says so", async () => {
    const h = harness({ simulated: true });
    h.engine.reconcileOfflineSimSessions.mockResolvedValueOnce({ closedCount: 2, closedPl: -1.5 });

    h.sessions.start();
    await settle();

    expect(h.deps.toast).toHaveBeenCalledWith("Synced. 2 simulated trades closed while offline (P/L -$1.50).", "good", {
      sound: true,
    });
    expect(h.engine.fetchOpenContractIds).not.toHaveBeenCalled();
    expect(h.demo.get).toHaveBeenCalledTimes(1);
    await settle(10_000);
    expect(h.demo.get).toHaveBeenCalledTimes(2);
  });
});
