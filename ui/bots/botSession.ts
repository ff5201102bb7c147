// The automatic session engine: one bot trading one account by a strategy. This is the bot policy on
// top of the contract book: a bot run is one owner of the book, which buys, follows, sells until
// sold, reconciles and writes the trade history for it. What stays here is the bot's life: its
// state, placing one trade at a time, the session limits, the pause on a lost connection or while
// another broker account is in use, the stop with its journal entry, and the stored run that lets a
// restarted UI take the bot's open contracts up again. The strategies only decide when to place and
// what a closed trade means (reboundPlanner, driftFollower, lossShield, setupHunterHooks).
//
// Money rules kept here: a bot only ever trades on the broker login it started on, and pauses (never
// stops) while another one is in use, so its trades are followed again when the user switches back;
// a trade the stop could not sell is sold again until it closes, and the journal entry waits for it
// and for any trade whose final figures could not be read yet.
import { findMarket, type Market } from "../broker/constants";
import type { ConnectionStatus } from "../broker/types";
import { ContractBook, type BookContract, type BookOwner, type ContractEvent } from "../trading/contractBook";
import { numberOr } from "../trading/manualSessionRules";
import { round2 } from "../trading/sizing";
import type { Release } from "../trading/types";
import {
  ACCOUNT_CHECK_MS,
  BOT_TEXT,
  RETRY_MS,
  STOP_JOURNAL_DELAY_MS,
  closedText,
  connectionPausedText,
  numParam,
  placedEventText,
  placedLogText,
  placementFailedText,
  startEventText,
  startedText,
  unknownStrategyText,
  watchEventText,
} from "./botRules";
import { marketLabel, runConfig, sessionRecordOf } from "./botRecords";
import { defaultNumber } from "./botParams";
import { resolveLotsSizing } from "./botSizing";
import type { PlaceOutcome, PlaceRequest, Strategy, StrategyHost, StrategyMaker } from "./botStrategy";
import {
  ACTIVITY_CAP,
  type ActivityEntry,
  type ActivityKind,
  type BotConfig,
  type BotFactory,
  type BotListener,
  type BotParams,
  type BotRunRecord,
  type BotSessionDeps,
  type BotSessionLike,
  type BotSnapshot,
  type BotState,
  type BotTrade,
  type ParamValue,
  type StrategyType,
} from "./botTypes";
import { driftFollower } from "./driftFollower";
import { lossShield } from "./lossShield";
import { reboundPlanner } from "./reboundPlanner";
import { setupHunter, watchedSymbols } from "./setupHunterHooks";
import type { SetupDetector } from "./setupTypes";

const STRATEGIES: Readonly<Record<StrategyType, StrategyMaker>> = {
  rebound_planner: reboundPlanner,
  drift_follower: driftFollower,
  loss_shield: lossShield,
  setup_hunter_auto: setupHunter,
};

const noop = (): void => {};

function strategyMaker(key: string): StrategyMaker | undefined {
  return Object.prototype.hasOwnProperty.call(STRATEGIES, key) ? STRATEGIES[key as StrategyType] : undefined;
}

/** A stored or configured market code that is not one of the six still names a market for display. */
function marketOf(symbol: Market | undefined): Market {
  return findMarket(symbol?.code ?? "") ?? symbol ?? { code: "", label: "", spikes: "up", avg: 0 };
}

/** The book of a bot made without the application's shared one (tests, or a bot on its own). */
function ownBook(deps: BotSessionDeps): ContractBook {
  return new ContractBook({
    appendTradeHistory: (record) => deps.journal.appendTradeHistory(record),
    appendSession: (record) => deps.journal.appendSession(record),
    loginInUse: () => deps.loginId(),
    timers: deps.timers,
    storedIds: () => deps.runStore.readAll().flatMap((run) => run.trades.map((t) => t.id)),
  });
}

export class BotSession implements BotSessionLike {
  private readonly market: Market;
  private readonly name: string;
  private readonly limits: { target: number; limit: number };
  private readonly book: ContractBook;
  private params: Record<string, ParamValue>;
  private state: BotState = "idle";
  private owner: BookOwner | null = null;
  private readonly signalEvents = new Map<string, number>();
  private activity: ActivityEntry[] = [];
  private blocked = false;
  private blockedReason: string | null = null;
  private pausedAt: number | null = null;
  private reconciled = false;
  /** Another broker account is in use: the bot acts on nothing until its own is back. */
  private away = false;
  /** The pause came from a switch to another account while the bot ran: it resumes when the account is back. */
  private resumeWhenBack = false;
  private readonly listeners = new Set<BotListener>();
  private current: BotSnapshot;

  private sessionId: string | null = null;
  private loginId: string | null = null;
  private vendorUserId: number | null = null;
  private startedAt = 0;
  private strategy: Strategy | null = null;
  private begun = false;
  private beginning = false;
  private placing = false;
  private reconciling = false;
  /** A trade that closed while the bot was paused: its close step runs at the resume. */
  private closedWhilePaused: BotTrade | null = null;
  private closedWhilePlacing: BotTrade | null = null;
  private releaseStatus: Release | null = null;
  private statusReleased = false;
  private lastStatus: ConnectionStatus | null = null;
  private reconcileTimer: unknown = null;
  private accountTimer: unknown = null;
  private stopTimer: unknown = null;
  private retryTimer: unknown = null;
  /** The stop's journal step has come; the entry is written once every trade is settled. */
  private journalDue = false;
  private journalled = false;
  private rounding = false;

  constructor(
    private readonly config: BotConfig,
    private readonly deps: BotSessionDeps,
    private readonly detector: SetupDetector,
  ) {
    this.market = marketOf(config.symbol);
    this.name = config.name || config.sku;
    this.limits = {
      target: numberOr(config.sessionLimits?.target, 0),
      limit: numberOr(config.sessionLimits?.limit, 0),
    };
    this.params = { ...(config.params ?? {}) };
    this.book = deps.book ?? ownBook(deps);
    this.current = this.build();
  }

  /** Takes up a stored run after a restart (see `botFactory`). */
  static restore(record: BotRunRecord, deps: BotSessionDeps, detector: SetupDetector): BotSession {
    const bot = new BotSession({ ...record.config }, deps, detector);
    bot.takeUp(record);
    return bot;
  }

  // ---- reading ----

  subscribe(listener: BotListener): Release {
    this.listeners.add(listener);
    listener(this.current);
    return () => {
      this.listeners.delete(listener);
    };
  }

  snapshot(): BotSnapshot {
    return this.current;
  }

  log(message: string, kind: ActivityKind = "info"): void {
    this.activity = [{ time: this.deps.timers.now(), msg: message, kind }, ...this.activity].slice(0, ACTIVITY_CAP);
    this.notify();
  }

  /** The bot's trades, in opening order, as the book knows them. */
  private get trades(): BotTrade[] {
    return (this.owner?.contracts() ?? []).map((c) => this.tradeOf(c));
  }

  private tradeOf(c: BookContract): BotTrade {
    const signalEventId = this.signalEvents.get(c.id);
    return {
      id: c.id,
      side: c.side,
      stake: c.stake,
      pl: c.pl,
      live: c.live,
      symbolCode: c.symbolCode,
      openTime: c.openTime ?? 0,
      entryPrice: c.entryPrice,
      ...(signalEventId !== undefined ? { signalEventId } : {}),
      ...(c.unresolved ? { unresolved: true } : {}),
    };
  }

  // ---- lifecycle ----

  start(): void {
    if (this.state !== "idle") return;
    if (!this.config.isVirtual && !this.config.confirmedReal) {
      this.log(BOT_TEXT.refusedReal, "bad");
      return;
    }
    if (this.config.strategyType !== "loss_shield" && !(this.limits.limit > 0)) {
      this.log(BOT_TEXT.refusedLimit, "bad");
      return;
    }
    this.state = "running";
    this.loginId = this.deps.loginId();
    this.vendorUserId = this.deps.vendorUserId?.() ?? null;
    this.sessionId = this.deps.newSessionId();
    this.startedAt = this.deps.timers.now();
    this.openOwner();
    this.log(startedText(this.config.sku, this.market.label), "good");
    this.persist();
    this.watchStatus();
    this.armAccountCheck();
    void this.beginStrategy();
    this.notify();
  }

  stop(reason: string = BOT_TEXT.defaultStop, kind: ActivityKind = "info"): void {
    if (this.state === "stopped") return;
    const wasIdle = this.state === "idle";
    this.state = "stopped";
    this.pausedAt = null;
    this.log(reason, kind);
    this.strategy?.cancelTimers();
    this.strategy?.release();
    this.clearTimer("reconcileTimer");
    if (wasIdle) {
      this.notify();
      return;
    }
    this.sellAll();
    this.persist();
    this.notify();
    this.stopTimer = this.deps.timers.setTimeout(() => {
      this.stopTimer = null;
      this.journalDue = true;
      void this.stopRound();
    }, STOP_JOURNAL_DELAY_MS);
  }

  pause(): void {
    if (this.state !== "running" && this.state !== "cooldown") return;
    // The connection is up and the trades are followed live, so there is nothing to reconcile.
    this.enterPause(BOT_TEXT.pausedByUser, "info", true);
  }

  resume(): void {
    if (this.state !== "paused" || !this.reconciled) return;
    if (!this.checkAccount()) return;
    this.resumeNow(BOT_TEXT.resumed);
  }

  private resumeNow(message: string): void {
    this.state = "running";
    this.pausedAt = null;
    this.away = false;
    this.resumeWhenBack = false;
    this.log(message, "good");
    this.persist();
    const closed = this.closedWhilePaused ?? undefined;
    this.closedWhilePaused = null;
    // A bot paused before its strategy began (started offline, or restored) begins it now.
    if (!this.begun) void this.beginStrategy();
    else this.strategy?.afterResume(closed);
  }

  // ---- beginning ----

  private async beginStrategy(): Promise<void> {
    if (this.begun || this.beginning || this.state !== "running") return;
    this.beginning = true;
    try {
      const fallbackLots = this.config.strategyType === "setup_hunter_auto" ? defaultNumber("setup_hunter_auto", "lots") : 0;
      const lots = numParam(this.params, "lots", fallbackLots);
      if (lots !== 0) {
        const sized = await resolveLotsSizing(
          this.deps,
          {
            symbolCode: this.market.code,
            lots,
            usableBalance: numberOr(this.config.usableBalance, 0),
            simulated: this.config.simulated === true,
          },
          (message, kind) => this.log(message, kind),
        );
        if (sized) {
          this.params = { ...this.params, stake: sized.stake, multiplier: sized.multiplier };
          this.persist();
        }
      }
    } finally {
      this.beginning = false;
    }
    if (this.state !== "running") return;
    this.begun = true;
    this.announceStart();
    const make = strategyMaker(this.config.strategyType);
    if (!make) {
      this.stop(unknownStrategyText(this.config.strategyType), "bad");
      return;
    }
    // A run taken up after a restart made its strategy already, to watch its exits while paused.
    this.strategy ??= make(this.host());
    this.strategy.run();
    this.notify();
  }

  private announceStart(): void {
    const key = this.config.strategyType;
    if (key === "loss_shield") return;
    const text =
      key === "setup_hunter_auto"
        ? watchEventText(this.name, watchedSymbols({ params: () => this.params }))
        : startEventText(this.name, this.market.label, this.deps.feeds.getLatestPrice(this.market.code));
    this.botEvent(text);
  }

  private botEvent(text: string): void {
    try {
      void this.deps.server.botEvent(text).catch(noop);
    } catch {
      // The vendor server's copy is a courtesy; trading goes on without it.
    }
  }

  private host(): StrategyHost {
    return {
      config: this.config,
      market: this.market,
      deps: this.deps,
      detector: this.detector,
      params: () => this.params,
      state: () => this.state,
      setState: (state) => {
        if (this.state === "running" || this.state === "cooldown") this.state = state;
        this.persist();
      },
      log: (message, kind) => this.log(message, kind),
      notify: () => this.notify(),
      place: (request) => this.place(request),
      sell: (id) => this.sellNow(id),
      checkLimits: () => this.checkLimits(),
      trades: () => this.trades,
      setBlocked: (blocked, reason) => {
        this.blocked = blocked;
        this.blockedReason = reason;
      },
      setSignalEventId: (id, signalEventId) => {
        this.signalEvents.set(id, signalEventId);
        this.persist();
        this.notify();
      },
    };
  }

  // ---- placing ----

  private async place(request: PlaceRequest): Promise<PlaceOutcome> {
    const owner = this.owner;
    if (this.placing || this.state !== "running" || !owner) return { kind: "skipped" };
    // Never on another login than the one the bot started on (a change pauses the bot here).
    if (!this.checkAccount() || this.deps.loginId() !== this.loginId) return { kind: "skipped" };
    this.placing = true;
    try {
      const symbolCode = request.symbolCode ?? this.market.code;
      const { side, stake, multiplier } = request;
      const outcome = await owner.buy({
        symbolCode,
        side,
        stake,
        multiplier,
        currency: this.config.currency,
        tp: request.tp ? request.tp : undefined,
        // A multiplier contract cannot lose more than its stake, and the broker refuses a stop
        // loss above it: a larger one (the Rebound Planner's defaults at the base stake) is the stake.
        sl: request.sl ? Math.min(request.sl, stake) : undefined,
        wallet: this.config.wallet,
      });
      if (outcome.kind === "failed") {
        this.log(placementFailedText(outcome.error), "bad");
        return { kind: "failed" };
      }
      const trade = this.tradeOf(outcome.contract);
      this.notify();
      this.deps.sounds.playPlacementChime();
      this.log(placedLogText(side, stake, this.config.currency, multiplier, trade.id));
      this.botEvent(placedEventText(this.name, side, stake, this.config.currency, multiplier, symbolCode, trade.id));
      // Stopped while the buy was out: the stop's sells are over, so this one is sold here.
      if (this.stateNow() === "stopped") this.sellAll();
      return { kind: "placed", trade };
    } finally {
      this.placing = false;
      const closed = this.closedWhilePlacing;
      this.closedWhilePlacing = null;
      if (closed) this.closeStep(closed);
      this.finishIfDone();
    }
  }

  /** Sells at the market and goes on selling until sold; on another login, once it is back. */
  private sellNow(id: string): void {
    void this.owner?.sellUntilSold([id]).catch(noop);
  }

  private sellAll(): void {
    const owner = this.owner;
    if (!owner) return;
    const live = owner.contracts().filter((c) => c.live);
    if (live.length > 0) void owner.sellUntilSold(live.map((c) => c.id)).catch(noop);
  }

  // ---- updates ----

  private openOwner(): BookOwner | null {
    if (!this.sessionId) return null;
    this.owner = this.book.open({
      id: this.sessionId,
      loginId: this.config.simulated ? null : this.loginId,
      engine: this.deps.engine,
      label: marketLabel,
      events: {
        changed: (contract, event) => this.onContract(contract, event),
        persist: () => this.persist(),
      },
    });
    return this.owner;
  }

  private onContract(contract: BookContract, event: ContractEvent): void {
    if (this.journalled) return;
    if (event === "update") {
      this.notify();
      return;
    }
    const trade = this.tradeOf(contract);
    if (event === "adopted") {
      this.log(`Contract #${contract.id} found open from a buy whose answer was lost - now followed`);
      if (this.state === "stopped") this.sellNow(contract.id);
      this.persist();
      return;
    }
    this.notify();
    if (event === "found-closed") {
      // Read, not streamed: no sound. A running bot takes the close step as for a streamed close
      // (a sell whose sold update never came); found at a reconciliation after a pause it does not.
      this.log(closedText(trade.id, trade.pl), trade.pl >= 0 ? "good" : "bad");
      if (this.state === "paused" || this.state === "cooldown") this.checkLimits();
      else this.closeStep(trade);
      return;
    }
    this.deps.sounds.playCloseSound();
    this.log(closedText(trade.id, trade.pl), trade.pl >= 0 ? "good" : "bad");
    this.closeStep(trade);
  }

  /**
   * What a close means depends on the state: the strategy acts only while the bot runs; a paused
   * or cooling-down bot checks its session limits; a stopped bot only waits for its last trade.
   */
  private closeStep(trade: BotTrade): void {
    switch (this.state) {
      case "running":
        // Closed before its own placement finished (the stream's first answer): the step runs
        // once the placing lock is free, so that its next placement is not dropped.
        if (this.placing) this.closedWhilePlacing = trade;
        else if (this.strategy) this.strategy.onClose(trade);
        else this.checkLimits();
        return;
      case "paused":
        // The strategy's step waits for the resume.
        if (!this.checkLimits()) this.closedWhilePaused = trade;
        return;
      case "cooldown":
        this.checkLimits();
        return;
      case "stopped":
        this.finishIfDone();
        return;
      default:
        return;
    }
  }

  /** The state as it is after an await (the compiler would keep the one seen before it). */
  private stateNow(): BotState {
    return this.state;
  }

  /** The run's result; a trade whose final figure is not known yet counts for nothing (never a guess). */
  private sessionPl(): number {
    return round2((this.owner?.contracts() ?? []).reduce((sum, c) => sum + (c.unresolved ? 0 : c.pl), 0));
  }

  /** The session limits check; true when the bot is (now) stopped. */
  private checkLimits(): boolean {
    if (this.state === "stopped") return true;
    const pl = this.sessionPl();
    if (this.limits.target > 0 && pl >= this.limits.target) {
      this.stop(BOT_TEXT.targetReached, "good");
      return true;
    }
    if (this.limits.limit > 0 && pl <= -this.limits.limit) {
      this.stop(BOT_TEXT.limitReached, "bad");
      return true;
    }
    return false;
  }

  // ---- connection and account ----

  private watchStatus(): void {
    this.statusReleased = false;
    const release = this.deps.broker.onStatus((status) => this.onStatus(status));
    if (this.statusReleased) release();
    else this.releaseStatus = release;
  }

  private stopWatchingStatus(): void {
    this.statusReleased = true;
    this.releaseStatus?.();
    this.releaseStatus = null;
  }

  private onStatus(status: ConnectionStatus): void {
    this.lastStatus = status;
    if (this.state === "idle" || this.journalled || !this.checkAccount()) return;
    if (this.state === "stopped") {
      if (status === "connected" && this.journalDue) void this.stopRound();
      return;
    }
    if (status !== "connected") {
      if (this.state === "running" || this.state === "cooldown") {
        this.enterPause(connectionPausedText(status), "bad", false);
      } else if (this.state === "paused" && this.reconciled) {
        // Paused by the user and now offline: the trades must be checked again before a resume.
        this.reconciled = false;
        this.notify();
      }
      return;
    }
    if (this.state === "paused" && !this.reconciled) void this.reconcile();
  }

  /**
   * Whether the bot may act on the login in use. Another login pauses the bot (its trades stay
   * with their own take profit and stop loss at the broker) until its own login is back; a login
   * that is not known yet (null) is no change.
   */
  private checkAccount(): boolean {
    if (this.state === "idle" || this.journalled) return true;
    const current = this.deps.loginId();
    if (current === null || current === this.loginId) {
      if (this.away && current !== null) this.cameBack();
      return true;
    }
    if (this.loginId === null && this.trades.length === 0 && !this.placing && !this.owner?.lostBuys().length) {
      // Started before the login was known: the first one seen is the bot's, as nothing was traded yet.
      this.loginId = current;
      if (!this.config.simulated) this.openOwner();
      this.persist();
      this.notify();
      return true;
    }
    if (this.config.simulated) return true;
    this.goAway();
    return false;
  }

  private goAway(): void {
    if (this.away) return;
    this.away = true;
    this.owner?.release();
    if (this.state === "running" || this.state === "cooldown") {
      this.enterPause(BOT_TEXT.accountAway, "bad", false);
      this.resumeWhenBack = true;
    } else if (this.state === "paused") {
      this.reconciled = false;
      this.log(BOT_TEXT.accountAway, "bad");
    } else this.notify();
  }

  /** The bot's own login is in use again: its trades are read again, and it resumes unless the user paused it. */
  private cameBack(): void {
    this.away = false;
    if (this.state === "paused") {
      this.reconciled = false;
      if (this.lastStatus === null || this.lastStatus === "connected") void this.reconcile();
    } else if (this.state === "stopped" && this.journalDue) {
      void this.stopRound();
    }
  }

  private armAccountCheck(): void {
    this.clearTimer("accountTimer");
    this.accountTimer = this.deps.timers.setTimeout(() => {
      this.accountTimer = null;
      if (this.journalled) return;
      this.checkAccount();
      this.armAccountCheck();
    }, ACCOUNT_CHECK_MS);
  }

  // ---- pause and reconciliation ----

  private enterPause(reason: string, kind: ActivityKind, reconciled: boolean): void {
    if (this.state === "stopped" || this.state === "paused" || this.state === "idle") return;
    this.state = "paused";
    this.pausedAt = this.deps.timers.now();
    this.reconciled = reconciled;
    this.resumeWhenBack = false;
    // A pause stops new entries, never the exits of trades already open.
    this.strategy?.pauseEntries();
    this.log(reason, kind);
    this.persist();
  }

  private async reconcile(): Promise<void> {
    if (this.reconciling || this.state !== "paused") return;
    this.reconciling = true;
    try {
      if (!this.checkAccount() || this.away) return;
      const owner = this.owner;
      if (owner && !owner.settled()) {
        try {
          await owner.reconcile();
        } catch {
          if (this.state === "paused") {
            this.log(BOT_TEXT.verifyFailed, "bad");
            this.scheduleReconcile();
          }
          return;
        }
        if (this.state !== "paused" || this.away) return;
      }
      this.reconciled = true;
      this.notify();
      if (this.checkLimits()) return;
      if (this.resumeWhenBack) this.resumeNow(BOT_TEXT.accountBack);
      else this.log(BOT_TEXT.reconciled, "good");
    } finally {
      this.reconciling = false;
    }
  }

  private scheduleReconcile(): void {
    if (this.reconcileTimer !== null) return;
    this.reconcileTimer = this.deps.timers.setTimeout(() => {
      this.reconcileTimer = null;
      void this.reconcile();
    }, RETRY_MS);
  }

  // ---- stopping and journalling ----

  /**
   * The stop's journal step and its retries: a lost buy is looked for, trades still marked open are
   * read once more (the book goes on selling them). Once every trade is settled the run is
   * journalled; until then another round comes on reconnect or after 10 s.
   */
  private async stopRound(): Promise<void> {
    const owner = this.owner;
    if (this.journalled || this.rounding || !owner) return;
    if (!owner.onOwnLogin()) return;
    this.rounding = true;
    try {
      if (owner.lostBuys().some((b) => !b.inFlight)) await owner.reconcile().catch(noop);
      else await owner.readOpen();
      // Streams lost with another account's socket are opened again.
      await owner.ensureFollowed();
      if (this.journalled) return;
      this.sellAll();
      this.persist();
    } finally {
      this.rounding = false;
    }
    if (!this.finishIfDone()) this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (this.retryTimer !== null || this.journalled) return;
    // While offline the reconnect itself brings the next round.
    if (this.lastStatus !== null && this.lastStatus !== "connected") return;
    this.retryTimer = this.deps.timers.setTimeout(() => {
      this.retryTimer = null;
      void this.stopRound();
    }, RETRY_MS);
  }

  /** Journals the stopped run once nothing of it can still change; true when it did. */
  private finishIfDone(): boolean {
    if (!this.journalDue || this.journalled || this.placing) return false;
    if (this.owner && !this.owner.settled()) return false;
    this.journal();
    return true;
  }

  private journal(): void {
    if (this.journalled) return;
    const trades = this.trades;
    if (trades.length > 0 && this.owner) {
      const written = this.owner.journal(
        sessionRecordOf({
          sessionId: this.sessionId,
          time: this.deps.timers.now(),
          label: this.market.label,
          trades,
          result: this.sessionPl(),
          config: this.config,
        }),
      );
      if (!written) return;
    }
    this.journalled = true;
    this.clearAllTimers();
    this.owner?.close();
    this.stopWatchingStatus();
    if (this.sessionId) this.deps.runStore.clear(this.sessionId);
    this.notify();
    if (trades.length > 0 && this.config.simulated) void this.settle(trades.map((t) => t.id));
  }

  private async settle(ids: string[]): Promise<void> {
    const settleClosed = this.deps.engine.settleClosedContracts;
    if (!settleClosed) return;
    try {
      await settleClosed.call(this.deps.engine, this.config.wallet ?? "demo", ids);
    } catch {
      this.log(BOT_TEXT.simSettleFailed, "bad");
    }
  }

  // ---- restoring ----

  /**
   * A run stored before a restart. A simulated run is not taken up: its contracts lived in the
   * simulated market of the last run and were settled at start. A running run comes back paused,
   * its trades read again once connected and their exits watched, until the user resumes it; a stopping run
   * comes back stopped, sells what is still open and journals when all is settled. A run of
   * another login than the one in use waits paused for that login. A Loss Shield places nothing:
   * it comes back running, with its block checked at once.
   */
  private takeUp(record: BotRunRecord): void {
    if (this.state !== "idle") return;
    this.sessionId = record.sessionId;
    this.loginId = record.loginId;
    this.vendorUserId = record.vendorUserId;
    this.startedAt = record.startedAt;
    for (const t of record.trades) if (t.signalEventId !== undefined) this.signalEvents.set(t.id, t.signalEventId);
    if (this.config.simulated) {
      this.state = "stopped";
      this.journalled = true;
      this.log(BOT_TEXT.restartedSimulated);
      this.deps.runStore.clear(record.sessionId);
      return;
    }
    const owner = this.openOwner();
    owner?.restore(
      record.trades.map((t) => ({
        id: t.id,
        symbolCode: t.symbolCode,
        side: t.side,
        stake: t.stake,
        pl: t.pl,
        live: t.live || t.unresolved === true,
        final: t.final === true,
        entryPrice: t.entryPrice,
        openTime: t.openTime || null,
      })),
      record.pendingBuy ? [record.pendingBuy] : [],
    );
    if (record.phase === "stopping") {
      this.state = "stopped";
      this.journalDue = true;
      this.log(BOT_TEXT.restartedStopping);
    } else if (this.config.strategyType === "loss_shield" && record.trades.length === 0) {
      this.state = "running";
      this.log(BOT_TEXT.restartedWatching);
      this.begun = true;
      const make = strategyMaker(this.config.strategyType);
      if (make) {
        this.strategy = make(this.host());
        this.strategy.run();
      }
    } else {
      this.state = "paused";
      this.pausedAt = this.deps.timers.now();
      this.reconciled = false;
      this.log(BOT_TEXT.restarted, "bad");
      // Paused until the user resumes it, but a pause never stops exits (a maximum hold time).
      const make = strategyMaker(this.config.strategyType);
      if (make) {
        this.strategy = make(this.host());
        this.strategy.watchExits();
      }
    }
    this.watchStatus();
    this.armAccountCheck();
    const current = this.deps.loginId();
    if (current !== null && current !== record.loginId) this.goAway();
    else for (const c of owner?.contracts() ?? []) if (c.live) void owner?.follow(c.id);
    if (this.state === "stopped" && !this.away) void this.stopRound();
  }

  // ---- state ----

  private persist(): void {
    if (!this.sessionId || this.journalled) return;
    const lost = this.owner?.lostBuys() ?? [];
    const pending = lost[0];
    const record: BotRunRecord = {
      sessionId: this.sessionId,
      config: runConfig(this.config, this.params),
      loginId: this.loginId,
      vendorUserId: this.vendorUserId,
      startedAt: this.startedAt,
      phase: this.state === "stopped" ? "stopping" : "running",
      trades: (this.owner?.contracts() ?? []).map((c) => {
        // An unresolved trade is stored open: a restart reads it at the broker again.
        const { unresolved: _unresolved, ...trade } = this.tradeOf(c);
        return { ...trade, live: c.live || c.unresolved, final: c.final };
      }),
      ...(pending
        ? { pendingBuy: { side: pending.side, stake: pending.stake, symbolCode: pending.symbolCode, since: pending.since } }
        : {}),
    };
    this.deps.runStore.write(record);
  }

  private clearTimer(name: "reconcileTimer" | "accountTimer" | "stopTimer" | "retryTimer"): void {
    const handle = this[name];
    if (handle !== null) this.deps.timers.clearTimeout(handle);
    this[name] = null;
  }

  private clearAllTimers(): void {
    this.clearTimer("reconcileTimer");
    this.clearTimer("accountTimer");
    this.clearTimer("stopTimer");
    this.clearTimer("retryTimer");
  }

  private build(): BotSnapshot {
    const params: BotParams = Object.freeze({ ...this.params });
    return Object.freeze({
      sku: this.config.sku,
      name: this.name,
      strategyType: this.config.strategyType,
      symbol: this.market,
      params,
      state: this.state,
      pl: this.sessionPl(),
      trades: Object.freeze(this.trades.map((t) => Object.freeze({ ...t }))),
      activity: Object.freeze([...this.activity]),
      blocked: this.blocked,
      blockedReason: this.blockedReason,
      pausedAt: this.pausedAt,
      reconciled: this.reconciled,
      simulated: this.config.simulated === true,
      loginId: this.loginId,
    });
  }

  private notify(): void {
    this.current = this.build();
    for (const listener of [...this.listeners]) listener(this.current);
  }
}

/**
 * How the bot context makes bots. `restore` never takes up a run of another broker login: given a
 * record whose login differs from the one in use, it returns a bot that is stopped from the start,
 * says why in its activity, and leaves the stored run untouched for its own login.
 */
export function botFactory(detector: SetupDetector): BotFactory {
  return {
    create: (config, deps) => new BotSession(config, deps, detector),
    restore: (record, deps) => BotSession.restore(record, deps, detector),
  };
}
