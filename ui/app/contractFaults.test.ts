// The faults a trader's money must survive, run against both owners of the contract book (a manual
// session and a bot run) through one small harness: the same engine double, the same clock, one
// shared book and the stores a restart reads again.
import { describe, expect, it } from "vitest";
import { BotSession, botFactory } from "../bots/botSession";
import {
  FakeBroker,
  FakeDetector,
  FakeFeeds,
  FakeJournal,
  FakeTimers,
  MemoryRunStore,
  botConfig,
  flush,
} from "../bots/botFixture";
import type { BotSessionDeps } from "../bots/botTypes";
import { ContractBook } from "../trading/contractBook";
import { ManualSessions } from "../trading/manualSessions";
import { FakeEngine, MemoryRunningSessions, brokerError, lostAnswer, openState, order } from "../trading/manualSessionsFixture";
import type { ManualSessionsDeps } from "../trading/manualSessionTypes";

interface World {
  engine: FakeEngine;
  timers: FakeTimers;
  account: { loginId: string | null };
  broker: FakeBroker;
  journal: FakeJournal;
  sessionStore: MemoryRunningSessions;
  runStore: MemoryRunStore;
  book: ContractBook;
}

function newBook(w: Omit<World, "book">): ContractBook {
  return new ContractBook({
    appendTradeHistory: (record) => w.journal.appendTradeHistory(record),
    appendSession: (record) => w.journal.appendSession(record),
    loginInUse: () => w.account.loginId,
    timers: w.timers,
    storedIds: () => [
      ...Object.values(w.sessionStore.getAll()).flatMap((r) => r.contractIds),
      ...w.runStore.readAll().flatMap((r) => r.trades.map((t) => t.id)),
    ],
  });
}

function world(): World {
  const base = {
    engine: new FakeEngine(),
    timers: new FakeTimers(),
    account: { loginId: "CR1" as string | null },
    broker: new FakeBroker(),
    journal: new FakeJournal(),
    sessionStore: new MemoryRunningSessions(),
    runStore: new MemoryRunStore(),
  };
  return { ...base, book: newBook(base) };
}

/** One owner of contracts, driven the same way whichever policy it is. */
interface Owner {
  /** Opens one contract: Buy, Boom 500, stake 10. */
  open(): Promise<void>;
  /** Closes the session, or stops the bot. */
  stop(): Promise<void>;
  /** The connection dropped and came back (on a new socket). */
  reconnect(): Promise<void>;
  /** Another login took over, or the bot's own came back. */
  loginChanged(): Promise<void>;
  trades(): readonly { id: string; live: boolean; pl: number }[];
}

type Policy = (w: World) => Owner;

function manual(w: World): Owner {
  let socket = 1;
  const deps: ManualSessionsDeps = {
    engine: () => w.engine,
    isSimulated: () => false,
    loginId: () => w.account.loginId,
    getBalance: () => 100,
    setBalance: () => {},
    refreshBalance: () => {},
    setSimBalances: () => {},
    toast: () => {},
    playPlacementChime: () => {},
    playCloseSound: () => {},
    journal: {
      appendTradeHistory: () => {},
      appendSession: (record) => w.journal.appendSession(record),
      journalReloaded: () => {},
      reloadServerJournal: async () => undefined,
      isSignedIn: () => true,
    },
    runningSessions: w.sessionStore,
    demoSignals: { get: async () => ({ trigger: null }), consume: async () => undefined },
    forceSimSpike: () => {},
    confirm: async () => false,
    connectionState: () => "online",
    timers: w.timers,
    book: w.book,
    logger: { debug: () => {}, warn: () => {} },
  };
  const sessions = new ManualSessions(deps);
  sessions.start();
  sessions.connectionStateChanged("online", socket);
  return {
    open: async () => {
      void sessions.placeBatch(order({ count: 1, stake: 10, sessionTarget: 0, sessionLossLimit: 5 }));
      await flush();
    },
    stop: async () => {
      void sessions.closeSession("BOOM500");
      await flush();
    },
    reconnect: async () => {
      sessions.connectionStateChanged("offline");
      socket += 1;
      sessions.connectionStateChanged("online", socket);
      await w.timers.advance(0);
    },
    loginChanged: async () => {
      socket += 1;
      sessions.connectionStateChanged("online", socket);
      await w.timers.advance(0);
    },
    trades: () => sessions.getSnapshot().trades,
  };
}

function bot(w: World): Owner {
  const deps: BotSessionDeps = {
    engine: w.engine,
    feeds: new FakeFeeds(),
    broker: w.broker,
    loginId: () => w.account.loginId,
    vendorUserId: () => 7,
    journal: { ...w.journal, appendTradeHistory: () => {} },
    server: { botEvent: async () => undefined, setupHunterSignalLookup: async () => null },
    sounds: { playPlacementChime: () => {}, playCloseSound: () => {} },
    timers: w.timers,
    runStore: w.runStore,
    newSessionId: () => "run-1",
    book: w.book,
  };
  const stored = w.runStore.read();
  const factory = botFactory(new FakeDetector());
  const config = botConfig({
    params: { baseStake: 10, stakeMultiplier: 1, takeProfit: 0, stopLoss: 0 },
    sessionLimits: { target: 0, limit: 5 },
  });
  let session: BotSession | null = stored ? (factory.restore(stored, deps) as BotSession) : null;
  return {
    open: async () => {
      session = factory.create(config, deps) as BotSession;
      session.start();
      await flush();
    },
    stop: async () => {
      session?.stop();
      await flush();
    },
    reconnect: async () => {
      w.broker.setStatus("disconnected");
      w.broker.setStatus("connected");
      await w.timers.advance(0);
    },
    loginChanged: async () => {
      w.broker.setStatus("connected");
      await w.timers.advance(5000);
    },
    trades: () => session?.snapshot().trades ?? [],
  };
}

/** A start of the program on the same stores: memory, streams and the book are gone. */
function restart(w: World, policy: Policy): Owner {
  // The earlier program's timers, status listeners and streams die with it.
  w.engine.listeners.clear();
  w.timers = new FakeTimers();
  w.broker = new FakeBroker();
  w.book = newBook(w);
  return policy(w);
}

const lost = lostAnswer;

const POLICIES: [string, Policy][] = [
  ["a manual session", manual],
  ["a bot run", bot],
];

describe.each(POLICIES)("%s", (_name, policy) => {
  it("a buy lost with the connection: the contract it opened is found and followed", async () => {
    const w = world();
    const owner = policy(w);
    w.engine.failAt.set(1, lost());
    w.engine.open = brokerError("NotConnected", "Not connected");
    await owner.open();
    await w.timers.advance(10_000);
    expect(owner.trades()).toEqual([]);

    w.engine.open = new Set(["900"]);
    w.engine.finalStates.set("900", openState("900"));
    await owner.reconnect();

    expect(owner.trades()).toMatchObject([{ id: "900", live: true }]);
    expect(w.engine.listenerCount("900")).toBe(1);
  });

  it("a sell refused at the stop: sold again until the broker sells it, journalled once with its figure", async () => {
    const w = world();
    const owner = policy(w);
    await owner.open();
    w.engine.failSells.set("c1", brokerError("RateLimit", "Too many requests"));
    await owner.stop();
    await w.timers.advance(5000);
    expect(w.journal.appendSession).not.toHaveBeenCalled();
    expect(owner.trades()).toMatchObject([{ id: "c1", live: true }]);

    w.engine.failSells.delete("c1");
    w.engine.profits.set("c1", -1.25);
    await w.timers.advance(60_000);
    expect(w.journal.sessions).toEqual([expect.objectContaining({ trades: 1, result: -1.25 })]);
  });

  it("the login switched mid-buy: the contract stays its login's, untouched on the other one", async () => {
    const w = world();
    const owner = policy(w);
    w.engine.holdPlacements = true;
    await owner.open();
    w.account.loginId = "CR2";
    w.engine.answerPlacement();
    await owner.loginChanged();
    await w.timers.advance(60_000);

    expect(w.engine.sold).toEqual([]);
    expect(w.engine.fetchOpenContractIds).not.toHaveBeenCalled();
    const stored = [
      ...Object.values(w.sessionStore.getAll()).flatMap((r) => (r.loginId === "CR1" ? r.contractIds : [])),
      ...w.runStore.readAll().flatMap((r) => (r.loginId === "CR1" ? r.trades.map((t) => t.id) : [])),
    ];
    expect(stored).toEqual(["c1"]);
  });

  it("an update replayed after the close changes nothing: one history record with the final figure", async () => {
    const w = world();
    const owner = policy(w);
    await owner.open();
    w.engine.emit("c1", { profit: -2, is_sold: 1 });
    w.engine.emit("c1", { profit: 5, is_sold: 1 });
    w.engine.emit("c1", { profit: 3 });
    await w.timers.advance(1000);

    expect(owner.trades().find((t) => t.id === "c1")).toMatchObject({ live: false, pl: -2 });
    expect(w.journal.history.filter((r) => r.id === "c1")).toEqual([expect.objectContaining({ pl: -2 })]);
  });

  it("a restart with an open contract: followed again, and its close is journalled once", async () => {
    const w = world();
    await policy(w).open();
    const after = restart(w, policy);
    w.engine.open = new Set(["c1"]);
    w.engine.finalStates.set("c1", openState("c1"));
    await after.reconnect();
    expect(w.engine.listenerCount("c1")).toBe(1);

    await after.stop();
    await w.timers.advance(5000);
    expect(w.journal.sessions).toHaveLength(1);
    expect(w.journal.history.filter((r) => r.id === "c1")).toHaveLength(1);
  });

  it("a final state that cannot be read: nothing is journalled until the broker's figure arrives", async () => {
    const w = world();
    const owner = policy(w);
    await owner.open();
    // Closed at the broker while the connection was down, and its state unreadable for a while.
    w.engine.open = new Set();
    await owner.reconnect();
    await owner.stop();
    await w.timers.advance(10_000);
    expect(w.journal.appendSession).not.toHaveBeenCalled();
    expect(w.journal.history).toEqual([]);

    w.engine.finalStates.set("c1", { contract_id: "c1", profit: -3.4, is_sold: 1 });
    await w.timers.advance(60_000);
    expect(w.journal.history).toEqual([expect.objectContaining({ id: "c1", pl: -3.4 })]);
    expect(w.journal.sessions).toEqual([expect.objectContaining({ trades: 1, result: -3.4 })]);
  });

  it("another owner's contract on the same market, side and stake is never adopted", async () => {
    const w = world();
    const other = (policy === manual ? bot : manual)(w);
    await other.open();
    const owner = policy(w);
    w.engine.failAt.set(w.engine.placed.length + 1, lost());
    await owner.open();

    w.engine.open = new Set(["c1"]);
    w.engine.finalStates.set("c1", openState("c1"));
    await owner.reconnect();

    expect(owner.trades()).toEqual([]);
    expect(other.trades()).toMatchObject([{ id: "c1", live: true }]);
    expect(w.engine.sold).toEqual([]);
  });

  it("an account switch with open trades: nothing is sold there, and the trades are watched again on return", async () => {
    const w = world();
    const owner = policy(w);
    await owner.open();
    w.account.loginId = "CR2";
    await owner.loginChanged();
    w.engine.emit("c1", { profit: -6 });
    await w.timers.advance(60_000);
    expect(w.engine.sold).toEqual([]);

    w.engine.open = new Set(["c1"]);
    w.engine.finalStates.set("c1", openState("c1", { profit: -6 }));
    w.account.loginId = "CR1";
    await owner.loginChanged();
    await owner.reconnect();
    // Past the loss limit of 5: the session, or the bot, closes it.
    w.engine.emit("c1", { profit: -6.5 });
    await w.timers.advance(5000);
    expect(w.engine.sold).toEqual(["c1"]);
  });
});
