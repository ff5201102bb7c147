// Test doubles for the bot engine: a clock whose timers the test moves by hand, feeds whose ticks and
// candles the test sends, a broker connection whose status the test sets, an in-memory journal and
// run store, a setup detector that returns the events the test scripts, and the engine double of the
// manual-session tests (placements, sells and contract streams driven by hand).
import { vi } from "vitest";
import { findMarket, type Market } from "../broker/constants";
import type { BrokerMessage, BrokerRequest, ConnectionStatus } from "../broker/types";
import type { CandleListener, TickListener } from "../market/types";
import { FakeEngine } from "../trading/manualSessionsFixture";
import type { SessionRecord, TradeRecord } from "../trading/types";
import { BotSession, botFactory } from "./botSession";
import type { BotConfig, BotRunRecord, BotRunStore, BotSessionDeps, BotTimers, BotTrade } from "./botTypes";
import type { Candle, SetupDetector, SetupEvent, SetupTrackerLike } from "./setupTypes";

export { FakeEngine };

interface Pending {
  at: number;
  seq: number;
  callback: () => void;
}

/** Lets every queued promise callback run (a real macrotask turn; no time passes on the fake clock). */
export function flush(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export class FakeTimers implements BotTimers {
  private time = 1_000_000;
  private seq = 0;
  private readonly pending = new Map<number, Pending>();

  now = (): number => this.time;

  setTimeout = (callback: () => void, ms: number): unknown => {
    this.seq += 1;
    this.pending.set(this.seq, { at: this.time + Math.max(0, ms), seq: this.seq, callback });
    return this.seq;
  };

  clearTimeout = (handle: unknown): void => {
    this.pending.delete(handle as number);
  };

  /** Moves the clock by `ms`, firing due timers in order and letting promises settle after each. */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    await flush();
    for (;;) {
      const next = [...this.pending.values()].filter((p) => p.at <= end).sort((a, b) => a.at - b.at || a.seq - b.seq)[0];
      if (!next) break;
      this.pending.delete(next.seq);
      this.time = next.at;
      next.callback();
      await flush();
    }
    this.time = end;
    await flush();
  }

  /** Delays of the timers waiting now, from now. */
  waiting(): number[] {
    return [...this.pending.values()].map((p) => p.at - this.time).sort((a, b) => a - b);
  }
}

export class FakeFeeds {
  readonly tickListeners = new Map<string, Set<TickListener>>();
  readonly candleListeners = new Map<string, CandleListener>();
  readonly candleGranularity = new Map<string, number>();
  readonly releasedCandles: string[] = [];
  readonly prices = new Map<string, number>();

  subscribeTicks = vi.fn((symbol: string, listener: TickListener) => {
    const set = this.tickListeners.get(symbol) ?? new Set<TickListener>();
    set.add(listener);
    this.tickListeners.set(symbol, set);
    return () => {
      set.delete(listener);
    };
  });

  getLatestPrice = vi.fn((symbol: string) => this.prices.get(symbol));

  subscribeCandles = vi.fn((symbol: string, granularity: number, listener: CandleListener) => {
    this.candleListeners.set(symbol, listener);
    this.candleGranularity.set(symbol, granularity);
    return () => {
      this.candleListeners.delete(symbol);
      this.releasedCandles.push(symbol);
    };
  });

  tick(symbol: string, price: number): void {
    this.prices.set(symbol, price);
    for (const listener of [...(this.tickListeners.get(symbol) ?? [])]) listener(price, 0, 0);
  }

  tickListenerCount(symbol: string): number {
    return this.tickListeners.get(symbol)?.size ?? 0;
  }
}

/** Answers `contracts_for` with `multipliers` and `ticks` with `quote`, or fails with `failure`. */
export class FakeBroker {
  status: ConnectionStatus = "connected";
  readonly listeners = new Set<(status: ConnectionStatus) => void>();
  multipliers: number[] = [100, 200, 300, 400, 500];
  quote: number | null = 5000;
  failure: unknown = null;
  readonly requests: BrokerRequest[] = [];

  onStatus = vi.fn((listener: (status: ConnectionStatus) => void) => {
    this.listeners.add(listener);
    listener(this.status);
    return () => {
      this.listeners.delete(listener);
    };
  });

  send = vi.fn(async (request: BrokerRequest): Promise<BrokerMessage> => {
    this.requests.push(request);
    if (this.failure) throw this.failure;
    if ("contracts_for" in request) {
      return {
        contracts_for: {
          available: [
            { contract_type: "MULTDOWN", multiplier_range: [1] },
            { contract_type: "MULTUP", multiplier_range: [...this.multipliers].reverse() },
          ],
        },
      };
    }
    return { tick: this.quote === null ? {} : { quote: this.quote } };
  });

  setStatus(status: ConnectionStatus): void {
    this.status = status;
    for (const listener of [...this.listeners]) listener(status);
  }
}

export class FakeJournal {
  readonly sessions: SessionRecord[] = [];
  readonly history: TradeRecord[] = [];
  today: SessionRecord[] = [];
  readonly listeners = new Set<() => void>();

  appendSession = vi.fn((record: SessionRecord) => {
    this.sessions.push(record);
  });
  appendTradeHistory = vi.fn((record: TradeRecord) => {
    this.history.push(record);
  });
  todaysSessions = vi.fn(() => [...this.today]);
  onSessionsChange = vi.fn((listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  });

  /** Today's journal now holds `results` (one session each) and the change is announced. */
  setToday(results: number[]): void {
    this.today = results.map((result, i) => ({ time: i, symbol: "Boom 500", trades: 1, result }));
    for (const listener of [...this.listeners]) listener();
  }
}

export class MemoryRunStore implements BotRunStore {
  record: BotRunRecord | null = null;
  readonly writes: BotRunRecord[] = [];
  readonly cleared: string[] = [];
  read(): BotRunRecord | null {
    return this.record ? structuredClone(this.record) : null;
  }
  readAll(): BotRunRecord[] {
    return this.record ? [structuredClone(this.record)] : [];
  }
  write(record: BotRunRecord): void {
    this.record = structuredClone(record);
    this.writes.push(structuredClone(record));
  }
  clear(sessionId: string): void {
    this.cleared.push(sessionId);
    if (this.record?.sessionId === sessionId) this.record = null;
  }
}

/** Every closed candle of a market yields the events scripted for it next (none when none are). */
export class FakeDetector implements SetupDetector {
  readonly scripted = new Map<string, SetupEvent[][]>();
  readonly trackers: string[] = [];
  setupConfig = vi.fn();
  createSetupTracker = vi.fn((symbolCode: string): SetupTrackerLike => {
    this.trackers.push(symbolCode);
    return { symbolCode, phase: "watching" };
  });
  advanceSetup = vi.fn((tracker: SetupTrackerLike): SetupEvent[] => this.scripted.get(tracker.symbolCode)?.shift() ?? []);
  createCandleCloser = vi.fn((onClosed: (candle: Candle) => void): CandleListener => {
    return (msg) => {
      if (msg.ohlc) onClosed({ epoch: Number(msg.ohlc.open_time), open: 1, high: 1, low: 1, close: 1 });
    };
  });
}

export function market(code: string): Market {
  const found = findMarket(code);
  if (!found) throw new Error(`no market ${code}`);
  return found;
}

export function botConfig(overrides: Partial<BotConfig> = {}): BotConfig {
  return {
    sku: "bot-rebound-planner",
    name: "Rebound Planner",
    strategyType: "rebound_planner",
    params: {},
    symbol: market("BOOM500"),
    currency: "USD",
    isVirtual: true,
    sessionLimits: { target: 0, limit: 50 },
    usableBalance: 1000,
    ...overrides,
  };
}

export interface BotHarness {
  bot: BotSession;
  engine: FakeEngine;
  feeds: FakeFeeds;
  broker: FakeBroker;
  journal: FakeJournal;
  store: MemoryRunStore;
  detector: FakeDetector;
  timers: FakeTimers;
  server: { botEvent: ReturnType<typeof vi.fn>; setupHunterSignalLookup: ReturnType<typeof vi.fn> };
  sounds: { playPlacementChime: ReturnType<typeof vi.fn>; playCloseSound: ReturnType<typeof vi.fn> };
  account: { loginId: string | null };
  deps: BotSessionDeps;
  /** Activity messages, oldest first. */
  logs(): string[];
  trades(): readonly BotTrade[];
  /** Closes a contract at the broker: its stream reports it sold with `profit`. */
  close(id: string, profit: number): Promise<void>;
}

export function botHarness(
  config: Partial<BotConfig> = {},
  options: { status?: ConnectionStatus; loginId?: string | null } = {},
): BotHarness {
  const engine = new FakeEngine();
  const feeds = new FakeFeeds();
  const broker = new FakeBroker();
  broker.status = options.status ?? "connected";
  const journal = new FakeJournal();
  const store = new MemoryRunStore();
  const detector = new FakeDetector();
  const timers = new FakeTimers();
  const account = { loginId: options.loginId === undefined ? "CR1" : options.loginId };
  const server = {
    botEvent: vi.fn(async () => undefined),
    setupHunterSignalLookup: vi.fn(async (): Promise<{ signal_event_id: number | null } | null> => null),
  };
  const sounds = { playPlacementChime: vi.fn(), playCloseSound: vi.fn() };
  let runs = 0;
  const deps: BotSessionDeps = {
    engine,
    feeds,
    broker,
    loginId: () => account.loginId,
    vendorUserId: () => 7,
    journal,
    server,
    sounds,
    timers,
    runStore: store,
    newSessionId: () => `run-${++runs}`,
  };
  const bot = botFactory(detector).create(botConfig(config), deps) as BotSession;
  return {
    bot,
    engine,
    feeds,
    broker,
    journal,
    store,
    detector,
    timers,
    server,
    sounds,
    account,
    deps,
    logs: () => [...bot.snapshot().activity].reverse().map((a) => a.msg),
    trades: () => bot.snapshot().trades,
    close: async (id, profit) => {
      engine.emit(id, { profit, is_sold: 1 });
      await flush();
    },
  };
}

/** A bot trade as a stored run keeps it. */
export function storedTrade(id: string, overrides: Partial<BotTrade> = {}): BotTrade {
  return {
    id,
    side: "Buy",
    stake: 1,
    pl: 0,
    live: true,
    symbolCode: "BOOM500",
    openTime: 500_000,
    entryPrice: 5000,
    ...overrides,
  };
}

/** A stored run of a Rebound Planner on Boom 500, login CR1, user 7. */
export function storedRun(overrides: Partial<BotRunRecord> = {}): BotRunRecord {
  return {
    sessionId: "stored-run",
    config: {
      sku: "bot-rebound-planner",
      name: "Rebound Planner",
      strategyType: "rebound_planner",
      params: { baseStake: 1 },
      symbol: market("BOOM500"),
      sessionLimits: { target: 0, limit: 50 },
      currency: "USD",
      isVirtual: true,
    },
    loginId: "CR1",
    vendorUserId: 7,
    startedAt: 400_000,
    phase: "running",
    trades: [],
    ...overrides,
  };
}
