// The shapes the bot engine, the bot context and the bot screen share: a bot's configuration, the
// snapshot listeners receive, and what the engine needs from the rest of the application (passed in,
// so the engine runs on fakes in tests and on the simulated or the broker's feeds in the app).
import type { ConnectionStatus, BrokerMessage, BrokerRequest } from "../broker/types";
import type { Market } from "../broker/constants";
import type { CandleSource, TickListener } from "../market/types";
import type { SignalDirection, SimWallet } from "../vendor/apiTypes";
import type { ContractBook } from "../trading/contractBook";
import type { ExecutionEngine, Release, SessionRecord, Side, TradeRecord } from "../trading/types";

export type StrategyType = "rebound_planner" | "drift_follower" | "loss_shield" | "setup_hunter_auto";

export const STRATEGY_TYPES: readonly StrategyType[] = ["rebound_planner", "drift_follower", "loss_shield", "setup_hunter_auto"];

export type BotState = "idle" | "running" | "cooldown" | "paused" | "stopped";

/** A strategy parameter's value: numbers are always numbers, never text. */
export type ParamValue = number | string | readonly string[];
export type BotParams = Readonly<Record<string, ParamValue>>;

/** Session profit target and loss limit in money; 0 means none. */
export interface SessionLimits {
  target: number;
  limit: number;
}

export interface BotConfig {
  /** Catalogue code, e.g. "bot-rebound-planner". */
  sku: string;
  /** Display name; the sku when absent. */
  name?: string;
  /** A key of STRATEGY_TYPES; any other key stops the bot at once. */
  strategyType: string;
  params?: BotParams;
  /** The market the bot trades or reports on. */
  symbol: Market;
  currency: string;
  /** The broker account is a demo (virtual) account. */
  isVirtual?: boolean;
  /** The user confirmed real-money trading. */
  confirmedReal?: boolean;
  sessionLimits?: SessionLimits;
  /** Balance that lots sizing may commit. */
  usableBalance?: number;
  /** Trade through the simulated engine and read the simulated feeds. */
  simulated?: boolean;
  /** Simulated balance the contracts belong to. */
  wallet?: SimWallet;
}

/** The configuration kept in local storage for the attached bot. */
export type StoredBotConfig = Pick<
  BotConfig,
  "sku" | "name" | "strategyType" | "params" | "symbol" | "sessionLimits" | "simulated" | "wallet" | "confirmedReal"
>;

export interface BotTrade {
  /** Contract id. */
  id: string;
  side: Side;
  stake: number;
  /** Latest profit. */
  pl: number;
  /** Open. */
  live: boolean;
  symbolCode: string;
  /** Milliseconds since the epoch, when the buy was answered. */
  openTime: number;
  entryPrice: number | null;
  /** Setup Hunter: the vendor's signal event, once known. */
  signalEventId?: number;
  /** Closed: `pl` is the broker's final figure (stored runs; absent in runs stored before it was kept). */
  final?: boolean;
  /** Gone from the portfolio, but its final figures could not be read yet: `pl` is not final. */
  unresolved?: boolean;
}

export type ActivityKind = "info" | "good" | "bad";

export interface ActivityEntry {
  /** Milliseconds since the epoch. */
  time: number;
  msg: string;
  kind: ActivityKind;
}

export interface BotSnapshot {
  sku: string;
  name: string;
  strategyType: string;
  symbol: Market;
  params: BotParams;
  state: BotState;
  /** Sum of every trade's latest profit. */
  pl: number;
  /** In opening order. */
  trades: readonly BotTrade[];
  /** Newest first, at most ACTIVITY_CAP entries. */
  activity: readonly ActivityEntry[];
  /** Loss Shield: new manual sessions are refused. */
  blocked: boolean;
  blockedReason: string | null;
  /** When the bot was paused; null when not paused. */
  pausedAt: number | null;
  /** True once the trades have been checked after a pause. */
  reconciled: boolean;
  simulated: boolean;
  /** The broker login the bot trades on (recorded at start). */
  loginId: string | null;
}

export const ACTIVITY_CAP = 300;

export type BotListener = (snapshot: BotSnapshot) => void;

/** What a running bot reads prices and candles from: the broker's shared feeds or the simulated ones. */
export interface BotFeeds {
  subscribeTicks(symbol: string, listener: TickListener): Release;
  getLatestPrice(symbol: string): number | undefined;
  subscribeCandles: CandleSource;
}

export interface BotTimers {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** A bot run kept in local storage so that a restarted UI finds the bot's open contracts again. */
export interface BotRunRecord {
  /** Matches the run's journal entry, so journalling it again after a restart keeps one entry. */
  sessionId: string;
  config: StoredBotConfig & Pick<BotConfig, "currency" | "isVirtual">;
  /** The broker login the bot started on. */
  loginId: string | null;
  /** The Varnel user who started the bot: another user's run is never restored. */
  vendorUserId: number | null;
  startedAt: number;
  /** "stopping": the user stopped the bot and its remaining trades are only closed and awaited. */
  phase: "running" | "stopping";
  trades: BotTrade[];
  /** A buy that went out without an answer: it may have opened a contract. */
  pendingBuy?: { side: Side; stake: number; symbolCode: string; since: number };
}

/** Runs are kept one per `sessionId`: a replaced bot still closing its trades keeps its own record. */
export interface BotRunStore {
  /** The newest run (by start time), or null when none is stored. */
  read(): BotRunRecord | null;
  /** Every readable run, newest first. */
  readAll(): BotRunRecord[];
  write(record: BotRunRecord): void;
  clear(sessionId: string): void;
}

export interface BotSessionDeps {
  /** The simulated engine (with settleClosedContracts) for a simulated bot, else the broker's. */
  engine: ExecutionEngine & {
    settleClosedContracts?: (wallet: SimWallet, ids: readonly string[]) => Promise<unknown>;
  };
  feeds: BotFeeds;
  broker: {
    onStatus(listener: (status: ConnectionStatus) => void): Release;
    send(request: BrokerRequest): Promise<BrokerMessage>;
  };
  /** The broker login in use now; a bot stops when it changes. */
  loginId(): string | null;
  /** The signed-in Varnel user, kept in the stored run; null when absent. */
  vendorUserId?(): number | null;
  journal: {
    appendSession(record: SessionRecord): void;
    appendTradeHistory(record: TradeRecord): void;
    todaysSessions(): SessionRecord[];
    onSessionsChange(listener: () => void): Release;
  };
  server: {
    botEvent(text: string): Promise<unknown>;
    setupHunterSignalLookup(
      symbol: string,
      direction: SignalDirection,
      triggerEpoch: number,
    ): Promise<{ signal_event_id: number | null } | null>;
  };
  sounds: { playPlacementChime(): void; playCloseSound(): void };
  timers: BotTimers;
  runStore: BotRunStore;
  newSessionId(): string;
  /** The book every owner of contracts shares; a book of the bot's own when not given. */
  book?: ContractBook;
}

/** A running bot as its context and screens use it. */
export interface BotSessionLike {
  /** The listener hears a snapshot at once and after every change; returns its release function. */
  subscribe(listener: BotListener): Release;
  snapshot(): BotSnapshot;
  log(message: string, kind?: ActivityKind): void;
  start(): void;
  stop(reason?: string, kind?: ActivityKind): void;
  /** Continues a paused bot whose trades have been reconciled; otherwise does nothing. */
  resume(): void;
  /** The user's pause: no new entries until resumed; open trades keep their own TP/SL. */
  pause(): void;
}

/** How the bot context makes bots: a new one from a configuration, or one found in the run store. */
export interface BotFactory {
  create(config: BotConfig, deps: BotSessionDeps): BotSessionLike;
  /** Takes up a stored run after a restart: paused, its trades followed, nothing new placed until resumed. */
  restore(record: BotRunRecord, deps: BotSessionDeps): BotSessionLike;
}

/** What the bot context gives every screen. */
export interface BotContextValue {
  /** The latest snapshot of the attached bot; null when none is attached. */
  activeBot: BotSnapshot | null;
  savedConfig: StoredBotConfig | null;
  attachBot(config: BotConfig): BotSessionLike;
  stopBot(reason?: string): void;
  resumeBot(): void;
  pauseBot(): void;
  detachBot(): void;
}
