// The shapes of manual trade sessions: the order a batch is placed from, the trades the screens list,
// the running-session record kept so a restarted UI finds its contracts again, what the controller
// needs from the rest of the UI (injected, so tests hand in fakes) and what it shows the screens.
import type { DemoTrigger, SimAccount, SimWallet } from "../vendor/apiTypes";
import type { ActiveSession } from "./activeSessions";
import type { ContractBook } from "./contractBook";
import type { ExecutionEngine, Order, SessionRecord, SimExecutionEngine, Side, TradeRecord } from "./types";

/** A batch as the trade screen builds it after validation. */
export interface SessionOrder extends Order {
  symbolLabel: string;
  count: number;
  /** 0 when the session has no profit target. */
  sessionTarget: number;
  sessionLossLimit: number;
  dollarsPerPointTotal: number;
  totalAtRisk: number;
}

/** One entry of the trade list (all markets, in placement order). */
export interface ManualTrade {
  id: string;
  symbolCode: string;
  symbolLabel: string;
  side: Side;
  stake: number;
  pl: number;
  live: boolean;
  /** Unknown for trades restored from storage. */
  entryPrice: number | null;
  tpPrice: number | null;
  slPrice: number | null;
  openTime: number | null;
  /** The session the trade belongs to; a market may hold a closing session and a new one at once. */
  sessionId: string;
  /** Closed at the broker, but its final figures could not be read yet: `pl` is not final. */
  unresolved?: boolean;
}

/**
 * A running live session as stored under "varnel_active_sessions" (the store's own shape): besides
 * the batch's terms, the login that placed it, its journal id, whether it was already closed and how
 * many buys went out without an answer.
 */
export type RunningSessionRecord = ActiveSession;

/** The store of running sessions; keys are made by `runningSessionKey`. */
export interface RunningSessionStore {
  get(key: string): RunningSessionRecord | null | undefined;
  getAll(): Readonly<Record<string, RunningSessionRecord>>;
  put(key: string, record: RunningSessionRecord): void;
  remove(key: string): void;
}

export type ToastKind = "info" | "good" | "bad";
export type ConnectionState = "online" | "degraded" | "offline";

export interface ManualSessionsJournal {
  appendTradeHistory(record: TradeRecord): void;
  appendSession(record: SessionRecord): void;
  /** Tells the history view the local journal changed. */
  journalReloaded(): void;
  /** Reloads the server's copy of the journal; only called while signed in. */
  reloadServerJournal(): Promise<unknown>;
  isSignedIn(): boolean;
}

export interface DemoSignalApi {
  get(): Promise<{ trigger: DemoTrigger | null }>;
  consume(id: number): Promise<unknown>;
}

export interface SessionTimers {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface SessionLogger {
  debug(...args: unknown[]): void;
  warn(...args: unknown[]): void;
}

export interface ManualSessionsDeps {
  /** The engine of the current user: the simulated one for demo-role users. */
  engine(): ExecutionEngine | SimExecutionEngine;
  isSimulated(): boolean;
  /** The broker login in use; null while there is none. */
  loginId(): string | null;
  getBalance(): number;
  setBalance(balance: number): void;
  refreshBalance(): void;
  setSimBalances(account: SimAccount): void;
  toast(message: string, kind: ToastKind, options?: { sound?: boolean }): void;
  playPlacementChime(): void;
  playCloseSound(): void;
  journal: ManualSessionsJournal;
  runningSessions: RunningSessionStore;
  demoSignals: DemoSignalApi;
  forceSimSpike(symbol: string, direction: DemoTrigger["direction"]): void;
  /** An in-app yes/no question shown by the screen. */
  confirm?(text: string): Promise<boolean>;
  connectionState(): ConnectionState;
  /** Tells the shell whether some trade is live. */
  setAnyLiveSession?(live: boolean): void;
  /** Contracts other parts of the UI (the session engine) opened; never adopted here. */
  otherKnownContractIds?(): Iterable<string>;
  /** The book every owner of contracts shares; a book of its own when not given (tests). */
  book?: ContractBook;
  /** Markets the broker refuses from the start. */
  untradableAtStart?: readonly string[];
  timers?: SessionTimers;
  random?(): number;
  logger?: SessionLogger;
}

export type SessionPhase = "placing" | "running" | "closing";

export interface SessionView {
  sessionId: string;
  phase: SessionPhase;
  target: number;
  limit: number;
}

export interface ManualSessionsSnapshot {
  trades: readonly ManualTrade[];
  /** The current session of each market that has one. */
  sessions: Readonly<Record<string, SessionView>>;
  /** A batch is being placed (on any market), its closing question included. */
  placing: boolean;
  /** Contracts of a batch are being bought right now: the confirmation dialog is busy. */
  buying: boolean;
  untradable: readonly string[];
  reconcileNotice: string | null;
  demoSignal: DemoTrigger | null;
  spikeIncoming: boolean;
  /** The question the screen should show, when `deps.confirm` is not given. */
  confirmation: { text: string } | null;
  anyLive: boolean;
}

export interface LiveTradesSummary {
  count: number;
  /** Labels of the markets with live trades, in list order. */
  markets: string[];
}

export type { SimWallet };
