// Test doubles for manual sessions: an engine whose placements, sells and contract streams the test
// drives by hand, an in-memory running-session store, and the rest of the dependencies as spies.
import { vi } from "vitest";
import { deferred, type Deferred } from "../test/deferred";
import type { DemoTrigger, SimAccount } from "../vendor/apiTypes";
import { ManualSessions } from "./manualSessions";
import type { ManualSessionsDeps, RunningSessionRecord, RunningSessionStore, SessionOrder } from "./manualSessionTypes";
import type { ContractListener, ContractUpdate, Order, PlacementResult, SimExecutionEngine } from "./types";

export function brokerError(code: string, message: string): Error & { code: string } {
  return Object.assign(new Error(message), { code });
}

/**
 * Placements answer at once with ids "c1", "c2", … unless `holdPlacements` is set (then the test
 * answers each with `answerPlacement`) or `failAt` names the placement's number.
 */
export class FakeEngine implements SimExecutionEngine {
  holdPlacements = false;
  failAt = new Map<number, unknown>();
  readonly placed: Order[] = [];
  readonly heldPlacements: Deferred<PlacementResult>[] = [];
  private nextId = 1;
  readonly listeners = new Map<string, Set<ContractListener>>();
  readonly released: string[] = [];
  /** Sells that fail, by contract id. */
  failSells = new Map<string, unknown>();
  /** When true a successful sell streams the contract's sold update at once (as the broker soon does). */
  sellStreamsSold = true;
  readonly sold: string[] = [];
  readonly profits = new Map<string, number>();
  open: Set<string> | Error = new Set();
  finalStates = new Map<string, ContractUpdate | null>();
  balanceAfterSell: number | null = null;

  previewProposal = vi.fn(async () => ({ spot: 5000 }));

  placeMultiplierContract = vi.fn(async (order: Order): Promise<PlacementResult> => {
    this.placed.push(order);
    const failure = this.failAt.get(this.placed.length);
    if (failure !== undefined) throw failure;
    if (this.holdPlacements) {
      const held = deferred<PlacementResult>();
      this.heldPlacements.push(held);
      return held.promise;
    }
    return this.result();
  });

  result(): PlacementResult {
    const id = `c${this.nextId++}`;
    return { contractId: id, entryPrice: 5000, tpPrice: null, slPrice: null, balanceAfter: null };
  }

  /** Answers the oldest held placement. */
  answerPlacement(): string {
    const held = this.heldPlacements.shift();
    if (!held) throw new Error("no placement is waiting");
    const result = this.result();
    held.resolve(result);
    return result.contractId;
  }

  failPlacement(error: unknown): void {
    const held = this.heldPlacements.shift();
    if (!held) throw new Error("no placement is waiting");
    held.reject(error);
  }

  sellContract = vi.fn(async (id: string) => {
    const failure = this.failSells.get(id);
    if (failure !== undefined) throw failure;
    this.sold.push(id);
    if (this.sellStreamsSold) this.emit(id, { profit: this.profits.get(id) ?? 0, is_sold: 1 });
    return { balanceAfter: this.balanceAfterSell };
  });

  subscribeContractUpdates = vi.fn(async (id: string, listener: ContractListener) => {
    const set = this.listeners.get(id) ?? new Set<ContractListener>();
    set.add(listener);
    this.listeners.set(id, set);
    return () => {
      set.delete(listener);
      this.released.push(id);
    };
  });

  fetchOpenContractIds = vi.fn(async () => {
    if (this.open instanceof Error) throw this.open;
    return new Set(this.open);
  });

  fetchFinalContractState = vi.fn(async (id: string) => this.finalStates.get(id) ?? null);

  settleClosedContracts = vi.fn(async (): Promise<SimAccount | null> => ({
    real_loginid: "VRS1",
    demo_loginid: "VRD1",
    real_balance: 1000,
    demo_balance: 500,
    currency: "USD",
  }));

  reconcileOfflineSimSessions = vi.fn(async (): Promise<{ closedCount: number; closedPl: number } | null> => null);

  /** Streams an update to every listener of the contract. */
  emit(id: string, update: { profit: number; is_sold?: number | boolean; current_spot?: number }): void {
    this.profits.set(id, update.profit);
    for (const listener of [...(this.listeners.get(id) ?? [])]) {
      listener({ contract_id: id, is_sold: 0, ...update });
    }
  }

  listenerCount(id: string): number {
    return this.listeners.get(id)?.size ?? 0;
  }
}

export class MemoryRunningSessions implements RunningSessionStore {
  readonly records: Record<string, RunningSessionRecord> = {};
  get(key: string): RunningSessionRecord | null {
    const record = this.records[key];
    return record ? structuredClone(record) : null;
  }
  getAll(): Record<string, RunningSessionRecord> {
    return structuredClone(this.records);
  }
  put(key: string, record: RunningSessionRecord): void {
    this.records[key] = structuredClone(record);
  }
  remove(key: string): void {
    delete this.records[key];
  }
}

export function order(overrides: Partial<SessionOrder> = {}): SessionOrder {
  return {
    symbolCode: "BOOM500",
    symbolLabel: "Boom 500",
    side: "Buy",
    stake: 10,
    multiplier: 100,
    currency: "USD",
    count: 3,
    tp: null,
    sl: 4,
    sessionTarget: 10,
    sessionLossLimit: 12,
    dollarsPerPointTotal: 0.6,
    totalAtRisk: 12,
    ...overrides,
  };
}

export function storedSession(overrides: Partial<RunningSessionRecord> = {}): RunningSessionRecord {
  return {
    symbolCode: "BOOM500",
    symbolLabel: "Boom 500",
    side: "Buy",
    stake: 10,
    multiplier: 100,
    currency: "USD",
    count: 4,
    tp: 0,
    sl: 3,
    target: 10,
    limit: 12,
    startedAt: 1_000,
    contractIds: [],
    loginId: "CR1",
    sessionId: "s-stored",
    ...overrides,
  };
}

export interface Harness {
  sessions: ManualSessions;
  engine: FakeEngine;
  store: MemoryRunningSessions;
  deps: ManualSessionsDeps & {
    toast: ReturnType<typeof vi.fn>;
    setBalance: ReturnType<typeof vi.fn>;
  };
  journal: {
    appendTradeHistory: ReturnType<typeof vi.fn>;
    appendSession: ReturnType<typeof vi.fn>;
    journalReloaded: ReturnType<typeof vi.fn>;
    reloadServerJournal: ReturnType<typeof vi.fn>;
    isSignedIn: () => boolean;
  };
  state: { balance: number; loginId: string | null; connection: "online" | "degraded" | "offline"; simulated: boolean };
  demo: { trigger: DemoTrigger | null; get: ReturnType<typeof vi.fn>; consume: ReturnType<typeof vi.fn> };
  /** Toast messages in order. */
  toasts(): string[];
}

export function harness(options: { simulated?: boolean; confirm?: (text: string) => Promise<boolean> } = {}): Harness {
  const engine = new FakeEngine();
  const store = new MemoryRunningSessions();
  const state = {
    balance: 100,
    loginId: "CR1" as string | null,
    connection: "online" as "online" | "degraded" | "offline",
    simulated: options.simulated ?? false,
  };
  const journal = {
    appendTradeHistory: vi.fn(),
    appendSession: vi.fn(),
    journalReloaded: vi.fn(),
    reloadServerJournal: vi.fn(async () => undefined),
    isSignedIn: () => true,
  };
  const demo = {
    trigger: null as DemoTrigger | null,
    get: vi.fn(async () => ({ trigger: demo.trigger })),
    consume: vi.fn(async () => undefined),
  };
  const toast = vi.fn();
  // As in the screen, a new balance is seen on the next task, not at once.
  const setBalance = vi.fn((b: number) => {
    setTimeout(() => {
      state.balance = b;
    }, 0);
  });
  const deps = {
    engine: () => engine,
    isSimulated: () => state.simulated,
    loginId: () => state.loginId,
    getBalance: () => state.balance,
    setBalance,
    refreshBalance: vi.fn(),
    setSimBalances: vi.fn(),
    toast,
    playPlacementChime: vi.fn(),
    playCloseSound: vi.fn(),
    journal,
    runningSessions: store,
    demoSignals: { get: demo.get, consume: demo.consume },
    forceSimSpike: vi.fn(),
    confirm: options.confirm ?? vi.fn(async () => false),
    connectionState: () => state.connection,
    setAnyLiveSession: vi.fn(),
    random: () => 0.5,
    logger: { debug: vi.fn(), warn: vi.fn() },
  };
  const sessions = new ManualSessions(deps);
  return {
    sessions,
    engine,
    store,
    deps,
    journal,
    state,
    demo,
    toasts: () => toast.mock.calls.map((call) => String(call[0])),
  };
}

/** Lets queued promise callbacks run, moving the fake clock by `ms`. */
export async function settle(ms = 0): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

/** An open contract at the broker as a lost buy of Buy, Boom 500, stake 10 would show it. */
export function openState(id: string, fields: Partial<ContractUpdate> = {}): ContractUpdate {
  return {
    contract_id: id,
    profit: -0.5,
    is_sold: 0,
    underlying: "BOOM500",
    contract_type: "MULTUP",
    buy_price: 10,
    purchase_time: 2000,
    ...fields,
  };
}

/** A buy whose answer was lost with the connection. */
export const lostAnswer = () => brokerError("Disconnected", "Connection lost");
