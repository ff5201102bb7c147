// What a strategy gets from the engine and what the engine asks of a strategy. The engine owns the
// state, the trades, placing, selling and the session limits; a strategy decides when to place, with
// which side and stake, and what to do when one of its trades closes.
import type { Market } from "../broker/constants";
import type { Side } from "../trading/types";
import type { ActivityKind, BotConfig, BotParams, BotSessionDeps, BotState, BotTrade } from "./botTypes";
import type { SetupDetector } from "./setupTypes";

export interface PlaceRequest {
  side: Side;
  stake: number;
  multiplier: number;
  /** Take profit and stop loss in money; 0 or absent for none. */
  tp?: number;
  sl?: number;
  /** The bot's own market when absent. */
  symbolCode?: string;
}

/** "skipped": nothing went out (another placement in flight, the bot not trading on this login). */
export type PlaceOutcome = { kind: "placed"; trade: BotTrade } | { kind: "failed" } | { kind: "skipped" };

export interface StrategyHost {
  readonly config: BotConfig;
  readonly market: Market;
  readonly deps: BotSessionDeps;
  readonly detector: SetupDetector;
  /** The parameters as they stand now (lots sizing may have replaced `stake` and `multiplier`). */
  params(): BotParams;
  state(): BotState;
  /** Rebound Planner's cooldown and its end. */
  setState(state: "running" | "cooldown"): void;
  log(message: string, kind?: ActivityKind): void;
  notify(): void;
  place(request: PlaceRequest): Promise<PlaceOutcome>;
  /** Sells at the market; failures are ignored. */
  sell(contractId: string): void;
  /** The session limits check; true when it stopped the bot. */
  checkLimits(): boolean;
  trades(): readonly BotTrade[];
  setBlocked(blocked: boolean, reason: string | null): void;
  setSignalEventId(contractId: string, signalEventId: number): void;
}

export interface Strategy {
  /** Begins the strategy: feeds, first placement, journal watch. */
  run(): void;
  /** The bot was resumed after a pause; `closed` is a trade that closed during the pause, if any. */
  afterResume(closed?: BotTrade): void;
  /** One of the bot's trades closed while the bot is running. */
  onClose(trade: BotTrade): void;
  /** Pause: no new entry may be made until the resume; exits of open trades (a hold time) stay. */
  pauseEntries(): void;
  /** A run taken up paused after a restart: the exits of its open trades are watched before it begins. */
  watchExits(): void;
  /** Stop: no timer of the strategy may fire afterwards. */
  cancelTimers(): void;
  /** Stop: feeds and listeners are released. */
  release(): void;
}

export type StrategyMaker = (host: StrategyHost) => Strategy;
