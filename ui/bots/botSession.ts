// The automatic session engine: one bot trading one account by a strategy. It owns the state, the
// trades and their update streams, placing (one at a time), the session limits, the pause on a lost
// connection and the reconciliation after it, the stop with its journal entry, and the stored run
// that lets a restarted UI take the bot's open contracts up again. The strategies only decide when
// to place and what a closed trade means (reboundPlanner, driftFollower, lossShield, setupHunterHooks).
//
// Money rules kept here: a bot only ever trades on the broker login it started on; a trade the stop
// could not sell stays followed and is sold again until it closes, and the journal entry waits for
// it; a buy that went out is stored before it goes, so a restart finds what it may have opened.
import { findMarket, type Market } from "../broker/constants";
import type { ConnectionStatus } from "../broker/types";
import { buyMayHaveGoneOut, isLostBuyOf, isSold, numberOr, profitOf } from "../trading/manualSessionRules";
import { round2, withRetry } from "../trading/sizing";
import type { ContractUpdate, Release } from "../trading/types";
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
import { adoptedTrade, lostBuyRecord, runConfig, sessionRecordOf, tradeRecordOf, type PendingBuy } from "./botRecords";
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

export class BotSession implements BotSessionLike {
  private readonly market: Market;
  private readonly name: string;
  private readonly limits: { target: number; limit: number };
  private params: Record<string, ParamValue>;
  private state: BotState = "idle";
  private trades: BotTrade[] = [];
  private activity: ActivityEntry[] = [];
  private blocked = false;
  private blockedReason: string | null = null;
  private pausedAt: number | null = null;
  private reconciled = false;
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
  /** A buy that went out without an answer yet, or whose answer was lost with the connection. */
  private pendingBuy: PendingBuy | null = null;
  private readonly subscriptions = new Map<string, Release>();
  /** Trades already written to the trade history. */
  private readonly recorded = new Set<string>();
  private releaseStatus: Release | null = null;
  private statusReleased = false;
  private lastStatus: ConnectionStatus | null = null;
  private reconcileTimer: unknown = null;
  private accountTimer: unknown = null;
  private stopTimer: unknown = null;
  private retryTimer: unknown = null;
  /** The stop's journal step has come; the entry is written once every trade is closed. */
  private journalDue = false;
  private journalled = false;
  private rounding = false;
  /** Stopped because another broker login took over: the stored run waits for its own login. */
  private detached = false;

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
    for (const trade of this.trades) if (trade.live) this.sellNow(trade.id);
    this.persist();
    this.notify();
    this.stopTimer = this.deps.timers.setTimeout(() => {
      this.stopTimer = null;
      this.journalDue = true;
      void this.stopRound(false);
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
    this.state = "running";
    this.pausedAt = null;
    this.log(BOT_TEXT.resumed, "good");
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
    this.strategy = make(this.host());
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
        this.updateTrade(id, { signalEventId });
        this.persist();
      },
    };
  }

  // ---- placing ----

  private async place(request: PlaceRequest): Promise<PlaceOutcome> {
    if (this.placing || this.state !== "running") return { kind: "skipped" };
    // Never on another login than the one the bot started on (a change stops the bot here).
    if (!this.checkAccount() || this.deps.loginId() !== this.loginId) return { kind: "skipped" };
    this.placing = true;
    try {
      const symbolCode = request.symbolCode ?? this.market.code;
      const { side, stake, multiplier } = request;
      this.pendingBuy = { side, stake, symbolCode, since: this.deps.timers.now() };
      this.persist();
      let result;
      try {
        result = await this.deps.engine.placeMultiplierContract({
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
      } catch (error) {
        // A buy lost with the connection may have opened a contract: the reconciliation looks.
        if (!buyMayHaveGoneOut(error)) this.pendingBuy = null;
        this.persist();
        this.log(placementFailedText(error), "bad");
        return { kind: "failed" };
      }
      this.pendingBuy = null;
      const trade: BotTrade = {
        id: String(result.contractId),
        side,
        stake,
        pl: 0,
        live: true,
        symbolCode,
        openTime: this.deps.timers.now(),
        entryPrice: result.entryPrice,
      };
      this.trades = [...this.trades, trade];
      this.persist();
      if (this.detached) {
        // Bought for the login that was left meanwhile: its stored run keeps the contract.
        this.notify();
        return { kind: "placed", trade };
      }
      this.deps.sounds.playPlacementChime();
      this.log(placedLogText(side, stake, this.config.currency, multiplier, trade.id));
      this.botEvent(placedEventText(this.name, side, stake, this.config.currency, multiplier, symbolCode, trade.id));
      await this.watch(trade.id);
      // Stopped while the buy was out: the stop's sells are over, so this one is sold here.
      if (this.stateNow() === "stopped") this.sellNow(trade.id);
      return { kind: "placed", trade };
    } finally {
      this.placing = false;
      const closed = this.closedWhilePlacing;
      this.closedWhilePlacing = null;
      if (closed) this.closeStep(closed);
      this.finishIfDone();
    }
  }

  private async watch(id: string): Promise<void> {
    try {
      const release = await this.deps.engine.subscribeContractUpdates(id, (update) => this.onUpdate(id, update));
      if (this.journalled || this.detached) {
        release();
        return;
      }
      this.subscriptions.get(id)?.();
      this.subscriptions.set(id, release);
    } catch {
      // Without a stream the reconciliation and the stop read the contract's state themselves.
    }
  }

  /** Sells at the market on the bot's own login; a failure leaves the trade live, to be sold again. */
  private sellNow(id: string): void {
    const current = this.deps.loginId();
    if (current !== null && current !== this.loginId) return;
    void this.deps.engine.sellContract(id).catch(noop);
  }

  // ---- updates ----

  private onUpdate(id: string, update: ContractUpdate): void {
    if (this.journalled || this.detached) return;
    const trade = this.trades.find((t) => t.id === id);
    // A closed trade's figures are final; later or replayed updates change nothing.
    if (!trade?.live) return;
    if (!this.checkAccount()) return;
    const sold = isSold(update);
    this.updateTrade(id, { pl: profitOf(update), live: !sold });
    if (!sold) return;
    const closed = this.trades.find((t) => t.id === id) ?? trade;
    this.recordHistory(closed, update);
    this.persist();
    this.deps.sounds.playCloseSound();
    this.log(closedText(id, closed.pl), closed.pl >= 0 ? "good" : "bad");
    this.closeStep(closed);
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

  private updateTrade(id: string, change: Partial<BotTrade>): void {
    this.trades = this.trades.map((t) => (t.id === id ? { ...t, ...change } : t));
    this.notify();
  }

  private recordHistory(trade: BotTrade, update: ContractUpdate | null): void {
    if (this.recorded.has(trade.id)) return;
    this.recorded.add(trade.id);
    this.deps.journal.appendTradeHistory(tradeRecordOf(trade, update, this.deps.timers.now()));
  }

  private sessionPl(): number {
    return round2(this.trades.reduce((sum, t) => sum + t.pl, 0));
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
      if (status === "connected" && this.journalDue) void this.stopRound(true);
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
   * Whether the bot may go on with the login in use. A change stops the bot without selling or
   * reconciling anything on the new account; a login that is not known yet (null) is no change.
   */
  private checkAccount(): boolean {
    if (this.detached) return false;
    if (this.state === "idle" || this.journalled) return true;
    const current = this.deps.loginId();
    if (current === null || current === this.loginId) return true;
    if (this.loginId === null && this.trades.length === 0 && !this.pendingBuy && !this.placing) {
      // Started before the login was known: the first one seen is the bot's, as nothing was traded yet.
      this.loginId = current;
      this.persist();
      this.notify();
      return true;
    }
    this.leaveAccount();
    return false;
  }

  private leaveAccount(): void {
    const wasStopped = this.state === "stopped";
    this.detached = true;
    this.state = "stopped";
    this.pausedAt = null;
    if (!wasStopped) {
      this.strategy?.cancelTimers();
      this.strategy?.release();
    }
    this.log(BOT_TEXT.accountChanged, "bad");
    this.clearAllTimers();
    this.releaseSubscriptions();
    this.stopWatchingStatus();
    if (this.trades.some((t) => t.live) || this.pendingBuy || this.placing) {
      // The run stays stored as stopping: under its own login it is taken up, closed and journalled.
      this.persist();
    } else if (this.trades.length > 0) {
      this.journal();
    } else if (this.sessionId) {
      this.deps.runStore.clear(this.sessionId);
    }
    this.notify();
  }

  private armAccountCheck(): void {
    this.clearTimer("accountTimer");
    this.accountTimer = this.deps.timers.setTimeout(() => {
      this.accountTimer = null;
      if (this.journalled || this.detached) return;
      if (this.checkAccount()) this.armAccountCheck();
    }, ACCOUNT_CHECK_MS);
  }

  // ---- pause and reconciliation ----

  private enterPause(reason: string, kind: ActivityKind, reconciled: boolean): void {
    if (this.state === "stopped" || this.state === "paused" || this.state === "idle") return;
    this.state = "paused";
    this.pausedAt = this.deps.timers.now();
    this.reconciled = reconciled;
    this.strategy?.cancelTimers();
    this.log(reason, kind);
    this.persist();
  }

  private async reconcile(): Promise<void> {
    if (this.reconciling || this.state !== "paused") return;
    this.reconciling = true;
    try {
      if (!this.checkAccount()) return;
      if (this.trades.some((t) => t.live) || this.pendingBuy) {
        let open: Set<string>;
        try {
          open = await this.fetchOpenIds(true);
        } catch {
          if (this.state === "paused") {
            this.log(BOT_TEXT.verifyFailed, "bad");
            this.scheduleReconcile();
          }
          return;
        }
        if (this.state !== "paused" || this.detached) return;
        await this.adoptPendingBuy(open);
        for (const trade of this.trades.filter((t) => t.live)) {
          let state: ContractUpdate | null;
          try {
            state = await this.deps.engine.fetchFinalContractState(trade.id);
          } catch {
            continue;
          }
          if (this.state !== "paused" || this.detached) return;
          const live = open.has(trade.id);
          this.updateTrade(trade.id, { pl: state ? profitOf(state) : 0, live });
          const now = this.trades.find((t) => t.id === trade.id);
          if (!live && now) this.recordHistory(now, state);
        }
        this.persist();
      }
      this.reconciled = true;
      this.notify();
      if (this.checkLimits()) return;
      this.log(BOT_TEXT.reconciled, "good");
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

  private fetchOpenIds(retry: boolean): Promise<Set<string>> {
    const engine = this.deps.engine;
    if (!retry) return engine.fetchOpenContractIds();
    return withRetry(() => engine.fetchOpenContractIds(), {
      attempts: 3,
      delayMs: 2000,
      wait: (ms) => new Promise<void>((resolve) => void this.deps.timers.setTimeout(resolve, ms)),
    });
  }

  /**
   * A buy whose answer never came may have opened a contract: at most one open contract on that
   * market with the buy's side and stake, bought after the bot's earlier contracts and owned by no
   * trade of the bot, is taken up as the bot's.
   */
  private async adoptPendingBuy(open: ReadonlySet<string>): Promise<void> {
    const pending = this.pendingBuy;
    if (!pending) return;
    const known = new Set(this.trades.map((t) => t.id));
    const like = lostBuyRecord(pending, this.trades, numParam(this.params, "multiplier", 0), this.config.currency);
    for (const id of open) {
      if (known.has(id)) continue;
      const state = await this.deps.engine.fetchFinalContractState(id).catch(() => null);
      if (this.journalled || this.detached) return;
      if (!state || !isLostBuyOf(state, like, pending.symbolCode, like.symbolLabel)) continue;
      this.trades = [...this.trades, adoptedTrade(id, state, pending)];
      this.log(`Contract #${id} found open from a buy whose answer was lost - now followed`);
      await this.watch(id);
      if (this.state === "stopped") this.sellNow(id);
      break;
    }
    this.pendingBuy = null;
    this.persist();
    this.notify();
  }

  // ---- stopping and journalling ----

  /**
   * The stop's journal step and its retries: trades still marked live are read once more; those
   * the broker reports sold are closed; in a retry the others are sold again. Once every trade is
   * closed the run is journalled; until then another round comes on reconnect or after 10 s.
   */
  private async stopRound(resell: boolean): Promise<void> {
    if (this.journalled || this.detached || this.rounding) return;
    this.rounding = true;
    try {
      if (this.pendingBuy && !this.placing) {
        const open = await this.fetchOpenIds(false).catch(() => null);
        if (this.journalled || this.detached) return;
        if (open) await this.adoptPendingBuy(open);
      }
      for (const trade of this.trades.filter((t) => t.live)) {
        const state = await this.deps.engine.fetchFinalContractState(trade.id).catch(() => null);
        if (this.journalled || this.detached) return;
        const now = this.trades.find((t) => t.id === trade.id);
        if (!now?.live) continue;
        if (state && isSold(state)) {
          this.updateTrade(trade.id, { pl: profitOf(state), live: false });
          const closed = this.trades.find((t) => t.id === trade.id) ?? now;
          this.recordHistory(closed, state);
          this.log(closedText(closed.id, closed.pl), closed.pl >= 0 ? "good" : "bad");
        } else if (resell) {
          this.sellNow(trade.id);
        }
      }
      this.persist();
    } finally {
      this.rounding = false;
    }
    if (!this.finishIfDone()) this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (this.retryTimer !== null || this.journalled || this.detached) return;
    // While offline the reconnect itself brings the next round.
    if (this.lastStatus !== null && this.lastStatus !== "connected") return;
    this.retryTimer = this.deps.timers.setTimeout(() => {
      this.retryTimer = null;
      void this.stopRound(true);
    }, RETRY_MS);
  }

  /** Journals the stopped run once nothing of it can still change; true when it did. */
  private finishIfDone(): boolean {
    if (!this.journalDue || this.journalled || this.detached || this.placing || this.pendingBuy) return false;
    if (this.trades.some((t) => t.live)) return false;
    this.journal();
    return true;
  }

  private journal(): void {
    if (this.journalled) return;
    this.journalled = true;
    this.clearAllTimers();
    this.releaseSubscriptions();
    this.stopWatchingStatus();
    const trades = this.trades;
    if (trades.length > 0) {
      this.deps.journal.appendSession(
        sessionRecordOf({
          sessionId: this.sessionId,
          time: this.deps.timers.now(),
          label: this.market.label,
          trades,
          result: this.sessionPl(),
          config: this.config,
        }),
      );
    }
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
   * A run stored before a restart. Another login's run is left alone (the bot comes back stopped
   * and writes nothing). A simulated run is not taken up: its contracts lived in the simulated
   * market of the last run and were settled at start. A running run comes back paused, following
   * its live trades, reconciled once connected; a stopping run comes back stopped, sells what is
   * still open and journals when all is closed.
   */
  private takeUp(record: BotRunRecord): void {
    if (this.state !== "idle") return;
    this.sessionId = record.sessionId;
    this.loginId = record.loginId;
    this.vendorUserId = record.vendorUserId;
    this.startedAt = record.startedAt;
    this.trades = record.trades.map((t) => ({ ...t }));
    this.pendingBuy = record.pendingBuy ?? null;
    const current = this.deps.loginId();
    if (current !== null && current !== record.loginId) {
      this.state = "stopped";
      this.detached = true;
      this.log(BOT_TEXT.notRestored, "bad");
      return;
    }
    if (this.config.simulated) {
      this.state = "stopped";
      this.journalled = true;
      this.log(BOT_TEXT.restartedSimulated);
      this.deps.runStore.clear(record.sessionId);
      return;
    }
    if (record.phase === "stopping") {
      this.state = "stopped";
      this.journalDue = true;
      this.log(BOT_TEXT.restartedStopping);
    } else {
      this.state = "paused";
      this.pausedAt = this.deps.timers.now();
      this.reconciled = false;
      this.log(BOT_TEXT.restarted, "bad");
    }
    for (const trade of this.trades) if (trade.live) void this.watch(trade.id);
    this.watchStatus();
    this.armAccountCheck();
    if (this.state === "stopped") this.finishIfDone();
  }

  // ---- state ----

  private persist(): void {
    if (!this.sessionId || this.journalled) return;
    const record: BotRunRecord = {
      sessionId: this.sessionId,
      config: runConfig(this.config, this.params),
      loginId: this.loginId,
      vendorUserId: this.vendorUserId,
      startedAt: this.startedAt,
      phase: this.state === "stopped" ? "stopping" : "running",
      trades: this.trades.map((t) => ({ ...t })),
      ...(this.pendingBuy ? { pendingBuy: { ...this.pendingBuy } } : {}),
    };
    this.deps.runStore.write(record);
  }

  private releaseSubscriptions(): void {
    for (const release of this.subscriptions.values()) release();
    this.subscriptions.clear();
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
