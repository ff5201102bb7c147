// Manual trade sessions: a batch of identical multiplier contracts on one market, placed one after
// another and watched as one until the combined profit reaches the target or the loss limit, or
// every trade has closed on its own. Framework-free; React reads it through `subscribe` and
// `getSnapshot`.
//
// Money is accounted per session, not per market: every trade carries the id of the session that
// opened it, a closing session works only on the trades it had when it closed, and a session is
// journalled once, when the last of its trades is seen closed at the broker (a trade whose sell
// failed keeps the journal entry waiting and stays in the stored record until then).
import { findMarket } from "../broker/constants";
import type { DemoTrigger, SimWallet } from "../vendor/apiTypes";
import {
  DEFAULT_UNTRADABLE_SYMBOLS,
  DEMO_POLL_MS,
  JOURNAL_DELAY_MS,
  REMOVE_DELAY_MS,
  RESTORE_RETRY_MS,
  SERVER_JOURNAL_DELAY_MS,
  SPIKE_DELAY_MS,
  SPIKE_JITTER_MS,
  TEXT,
  buyMayHaveGoneOut,
  closeFailedText,
  errorCode,
  errorMessage,
  exitPriceOf,
  isLostBuyOf,
  isSold,
  midBatchQuestion,
  placedText,
  placementFailureText,
  profitOf,
  recordBelongsTo,
  recordMarket,
  restoredText,
  runningSessionKey,
  sessionRunningText,
  sideForDirection,
  signalNamesMarket,
  simRestoredText,
  untradableText,
} from "./manualSessionRules";
import type {
  ConnectionState,
  LiveTradesSummary,
  ManualSessionsDeps,
  ManualSessionsSnapshot,
  ManualTrade,
  RunningSessionRecord,
  SessionLogger,
  SessionPhase,
  SessionTimers,
  SessionView,
  SessionOrder,
  ToastKind,
} from "./manualSessionTypes";
import { round2, withRetry } from "./sizing";
import type { ContractUpdate, ExecutionEngine, PlacementResult, Release, SimExecutionEngine, Side } from "./types";

interface Closing {
  message: string;
  kind: ToastKind;
}

/** One session in memory, from its first placement until its trades leave the list. */
interface Monitor {
  sessionId: string;
  market: string;
  label: string;
  side: Side;
  stake: number;
  phase: SessionPhase;
  closed: boolean;
  target: number;
  limit: number;
  wallet: SimWallet | undefined;
  simulated: boolean;
  loginId: string | null;
  startedAt: number;
  /** Every contract of the session, in opening order. */
  tradeIds: string[];
  subscriptions: Map<string, Release>;
  /** A close asked for while contracts were being bought; carried out when buying stops. */
  stopRequest: Closing | null;
  /** Buys that failed with a lost connection and may exist at the broker. */
  unconfirmedBuys: number;
  /**
   * A buy was sent and its answer has not come yet. It is stored as unconfirmed meanwhile: a
   * program that dies before the answer leaves a contract at the broker the record would not name.
   */
  buyInFlight: boolean;
  /** Stored copy for live users; null for simulated sessions. */
  record: RunningSessionRecord | null;
  /** The journal step has run and awaits trades still open. */
  awaitingClose: boolean;
  journalled: boolean;
  /** Taken out of memory because another account is in use; its stored record stays. */
  unloaded: boolean;
  settled: Set<string>;
  settleFailureShown: boolean;
  /** A restore was wanted while contracts were being bought. */
  restoreWanted: boolean;
}

interface RestoreCounts {
  open: number;
  closed: number;
  pl: number;
}

const NONE: RestoreCounts = { open: 0, closed: 0, pl: 0 };
const noop = (): void => {};

const realTimers: SessionTimers = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const consoleLogger: SessionLogger = {
  debug: (...args) => console.debug(...args),
  warn: (...args) => console.warn(...args),
};

/** The list with `old` trades replaced by `rebuilt`, where the first of them stood (else at the end). */
function replaceInPlace(
  list: readonly ManualTrade[],
  old: ReadonlyMap<string, ManualTrade>,
  rebuilt: ManualTrade[],
): ManualTrade[] {
  const at = list.findIndex((t) => old.has(t.id));
  const rest = list.filter((t) => !old.has(t.id));
  const index = at < 0 ? rest.length : list.slice(0, at).filter((t) => !old.has(t.id)).length;
  return [...rest.slice(0, index), ...rebuilt, ...rest.slice(index)];
}

function isSimEngine(engine: ExecutionEngine): engine is SimExecutionEngine {
  return "settleClosedContracts" in engine && typeof engine.settleClosedContracts === "function";
}

export class ManualSessions {
  private readonly timers: SessionTimers;
  private readonly logger: SessionLogger;
  private readonly random: () => number;
  private readonly listeners = new Set<() => void>();
  private snapshot: ManualSessionsSnapshot;

  private trades: ManualTrade[] = [];
  /** The current session of each market. */
  private readonly monitors = new Map<string, Monitor>();
  /** Every session still in memory, current or closing, by id. */
  private readonly sessions = new Map<string, Monitor>();
  private readonly untradable: Set<string>;
  /** Trades already written to the trade history (and credited to the shown balance). */
  private readonly recorded = new Set<string>();
  private placing = false;
  private buying = false;
  private confirmation: { text: string; answer: (yes: boolean) => void } | null = null;

  private readonly failingRestores = new Set<string>();
  private readonly restoring = new Set<string>();
  private readonly restoreRetries = new Map<string, unknown>();
  private reconcileRun: Promise<void> | null = null;
  private reconcileAgain = false;

  private demoSignal: DemoTrigger | null = null;
  private spikeTimer: unknown = null;
  private readonly consumedSignals = new Set<number>();
  private pollTimer: unknown = null;
  private readonly pending = new Set<unknown>();
  private lastConnection: ConnectionState | null = null;
  /** The count of broker sockets last reported; the first report only sets it (start restores anyway). */
  private lastSocket: number | null = null;
  /** The broker login in use when the socket in service opened; null while not known. */
  private servingLogin: string | null = null;
  private lastAnyLive = false;
  private sessionSeq = 0;
  private running = false;

  constructor(private readonly deps: ManualSessionsDeps) {
    this.timers = deps.timers ?? realTimers;
    this.logger = deps.logger ?? consoleLogger;
    this.random = deps.random ?? Math.random;
    this.untradable = new Set(deps.untradableAtStart ?? DEFAULT_UNTRADABLE_SYMBOLS);
    this.snapshot = this.buildSnapshot();
  }

  // ---- reading ----

  subscribe(listener: () => void): Release {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  getSnapshot(): ManualSessionsSnapshot {
    return this.snapshot;
  }

  anyLiveTrade(): boolean {
    return this.trades.some((t) => t.live);
  }

  /** What the shell tells a user who signs out or drops the broker while trades are open. */
  liveTradesSummary(): LiveTradesSummary {
    const live = this.trades.filter((t) => t.live);
    return { count: live.length, markets: [...new Set(live.map((t) => t.symbolLabel))] };
  }

  /** The answer to the question in the snapshot, when no `confirm` was injected. */
  answerConfirmation(yes: boolean): void {
    this.confirmation?.answer(yes);
  }

  // ---- lifecycle ----

  start(): void {
    if (this.running) return;
    this.running = true;
    this.lastConnection = this.deps.connectionState();
    if (this.deps.isSimulated()) {
      void this.reconcileOfflineSimSessions();
      this.pollDemoSignal();
    } else {
      void this.reconcileAll();
    }
  }

  /**
   * Stops the demo-signal poll, the spike timer, restore retries and any open question. Sessions
   * already closing still journal: those timers carry money records and run to the end.
   */
  stop(): void {
    this.running = false;
    if (this.pollTimer !== null) this.timers.clearTimeout(this.pollTimer);
    this.pollTimer = null;
    this.cancelSpike();
    for (const handle of this.restoreRetries.values()) this.timers.clearTimeout(handle);
    this.restoreRetries.clear();
    this.confirmation?.answer(false);
    this.commit();
  }

  /**
   * Restores again when the connection comes back, or when a new broker socket is in service
   * (`socket` counts the sockets opened). An account switch opens a new socket for the login now in
   * use; the gap while it opens may be too short ever to be reported as offline, and that login's
   * stored sessions would then stay unrestored and out of sight.
   */
  connectionStateChanged(state: ConnectionState, socket?: number): void {
    const previous = this.lastConnection;
    const previousSocket = this.lastSocket;
    this.lastConnection = state;
    if (socket !== undefined && socket !== previousSocket) this.servingLogin = this.deps.loginId();
    if (socket !== undefined) this.lastSocket = socket;
    const back = previous === "offline" || previous === "degraded";
    const newSocket = socket !== undefined && previousSocket !== null && socket !== previousSocket;
    if (state === "online" && (back || newSocket) && !this.deps.isSimulated()) {
      void this.reconcileAll();
    }
  }

  // ---- placing ----

  async placeBatch(order: SessionOrder): Promise<void> {
    const market = order.symbolCode;
    const label = order.symbolLabel;
    const simulated = this.deps.isSimulated();
    const loginId = this.deps.loginId();
    if (this.untradable.has(market)) {
      this.deps.toast(untradableText(label), "bad");
      return;
    }
    const current = this.monitors.get(market);
    const stored = simulated ? null : this.deps.runningSessions.get(runningSessionKey(market, loginId));
    if (
      this.placing ||
      this.trades.some((t) => t.symbolCode === market && t.live) ||
      (current !== undefined && !current.closed) ||
      (stored && (!current || stored.sessionId !== current.sessionId))
    ) {
      this.deps.toast(sessionRunningText(label), "info");
      return;
    }

    this.placing = true;
    this.buying = true;
    const startedAt = this.timers.now();
    const m = this.newMonitor({
      market,
      label,
      side: order.side,
      stake: order.stake,
      target: order.sessionTarget,
      limit: order.sessionLossLimit,
      wallet: order.wallet,
      simulated,
      loginId,
      startedAt,
      phase: "placing",
      closed: false,
    });
    if (!simulated) {
      m.record = {
        symbolCode: market,
        symbolLabel: label,
        side: order.side,
        stake: order.stake,
        multiplier: order.multiplier,
        currency: order.currency,
        count: order.count,
        tp: order.tp ?? 0,
        sl: order.sl ?? 0,
        target: order.sessionTarget,
        limit: order.sessionLossLimit,
        startedAt,
        contractIds: [],
        loginId: loginId ?? undefined,
        sessionId: m.sessionId,
      };
      this.persist(m);
    }
    this.monitors.set(market, m);
    this.commit();

    const engine = this.deps.engine();
    let placed = 0;
    let failed = false;
    for (let i = 1; i <= order.count; i += 1) {
      // A session closed (or asked to close) while buying, or an account switch, ends the batch here.
      if (m.stopRequest || m.closed || m.unloaded || this.deps.loginId() !== loginId) break;
      let result: PlacementResult;
      if (!simulated) {
        m.buyInFlight = true;
        this.persist(m);
      }
      try {
        result = await engine.placeMultiplierContract({
          symbolCode: market,
          side: order.side,
          stake: order.stake,
          multiplier: order.multiplier,
          currency: order.currency,
          tp: order.tp,
          sl: simulated ? null : order.sl,
          wallet: order.wallet,
        });
      } catch (error) {
        m.buyInFlight = false;
        if (errorCode(error) === "InvalidInputAsset") this.untradable.add(market);
        this.deps.toast(placementFailureText(i, error), "bad");
        if (!simulated && buyMayHaveGoneOut(error)) m.unconfirmedBuys += 1;
        if (!simulated) this.persist(m);
        failed = true;
        break;
      }
      m.buyInFlight = false;
      placed += 1;
      const id = String(result.contractId);
      if (m.unloaded) {
        // Bought for the account that was left meanwhile: its stored session keeps the contract.
        m.tradeIds.push(id);
        this.persist(m);
        break;
      }
      this.trades = [
        ...this.trades,
        {
          id,
          symbolCode: market,
          symbolLabel: label,
          side: order.side,
          stake: order.stake,
          pl: 0,
          live: true,
          entryPrice: result.entryPrice,
          tpPrice: result.tpPrice,
          slPrice: result.slPrice,
          openTime: this.timers.now(),
          sessionId: m.sessionId,
        },
      ];
      m.tradeIds.push(id);
      if (placed === 1) this.deps.playPlacementChime();
      if (typeof result.balanceAfter === "number") this.deps.setBalance(result.balanceAfter);
      // From the latest balance, not the one at the start: trades that closed meanwhile were credited.
      else if (simulated) this.deps.setBalance(round2(this.deps.getBalance() - order.stake));
      this.persist(m);
      this.commit();
      await this.watch(m, id, engine);
    }

    this.buying = false;
    if (m.unloaded) {
      // Another account took over meanwhile; this session waits in storage for its own.
      this.placing = false;
      this.commit();
      return;
    }
    if (placed === 0 && m.unconfirmedBuys === 0) {
      this.forget(m);
      this.unpersist(m);
      this.placing = false;
      this.commit();
      return;
    }
    m.phase = "running";
    this.commit();

    if (m.stopRequest) {
      const request = m.stopRequest;
      m.stopRequest = null;
      this.placing = false;
      await this.closeMonitor(m, request.message, request.kind);
      this.afterPlacing(m);
      return;
    }
    if (failed && placed > 0) {
      // Trades of this batch may have closed meanwhile; those checks were held back until now.
      this.check(m);
      if (!m.closed) {
        const yes = await this.ask(midBatchQuestion(placed, label));
        // The session may have closed while the question was open; then there is nothing to do.
        if (!m.closed && !m.unloaded) {
          if (yes) {
            this.placing = false;
            await this.closeMonitor(m, TEXT.midBatchClosed, "info");
            this.afterPlacing(m);
            return;
          }
          this.deps.toast(placedText(placed, order.side, label), "good");
        }
      }
    } else if (placed > 0) {
      this.deps.toast(placedText(placed, order.side, label), "good");
    }
    this.placing = false;
    this.commit();
    this.check(m);
    this.afterPlacing(m);
  }

  private afterPlacing(m: Monitor): void {
    if (m.unloaded || m.journalled) return;
    // A buy that may have gone out, or a contract left without a stream: look at the portfolio now.
    if (m.unconfirmedBuys > 0 || (m.restoreWanted && m.record)) void this.restoreMarket(runningSessionKey(m.market, m.loginId));
  }

  // ---- updates ----

  private async watch(m: Monitor, id: string, engine: ExecutionEngine): Promise<void> {
    const old = m.subscriptions.get(id);
    m.subscriptions.delete(id);
    old?.();
    try {
      const release = await engine.subscribeContractUpdates(id, (update) => this.onUpdate(m.sessionId, id, update));
      if (m.journalled || m.unloaded || m.subscriptions.has(id)) release();
      else m.subscriptions.set(id, release);
    } catch (error) {
      // Without a stream the trade would look open for ever; a restore subscribes again.
      this.logger.warn("[Varnel] contract stream failed", id, error);
      m.restoreWanted = true;
    }
  }

  private onUpdate(sessionId: string, id: string, update: ContractUpdate): void {
    const m = this.sessions.get(sessionId);
    if (!m || m.unloaded) return;
    if (!this.applyUpdate(sessionId, id, update)) return;
    this.commit();
    this.check(m);
  }

  /**
   * A trade's new state. Once a trade was seen sold its figures are final: later or replayed updates
   * change nothing, so the history, the balance and the session result agree.
   */
  private applyUpdate(sessionId: string, id: string, update: ContractUpdate): boolean {
    const index = this.trades.findIndex((t) => t.id === id && t.sessionId === sessionId);
    const trade = this.trades[index];
    if (!trade || (!trade.live && this.recorded.has(id))) return false;
    const sold = isSold(update);
    const next: ManualTrade = { ...trade, pl: profitOf(update), live: !sold };
    this.trades = this.trades.map((t, i) => (i === index ? next : t));
    if (sold) this.recordSold(next, update);
    return true;
  }

  /** Writes a sold trade to the history and credits it, once per trade. */
  private recordSold(trade: ManualTrade, update: ContractUpdate | null): void {
    if (this.recorded.has(trade.id)) return;
    this.recorded.add(trade.id);
    const now = this.timers.now();
    this.deps.journal.appendTradeHistory({
      id: trade.id,
      symbol: trade.symbolLabel,
      symbolCode: trade.symbolCode,
      side: trade.side,
      stake: trade.stake,
      entryPrice: trade.entryPrice,
      exitPrice: update ? exitPriceOf(update) : null,
      pl: trade.pl,
      openTime: trade.openTime ?? now,
      closeTime: now,
    });
    if (this.deps.isSimulated()) this.deps.setBalance(round2(this.deps.getBalance() + trade.stake + trade.pl));
    else this.deps.refreshBalance();
  }

  private tradesOf(m: Monitor): ManualTrade[] {
    return this.trades.filter((t) => t.sessionId === m.sessionId);
  }

  private hasOpenBusiness(m: Monitor): boolean {
    return m.unconfirmedBuys > 0 || this.tradesOf(m).some((t) => t.live);
  }

  private limitSuspended(market: string): boolean {
    return this.demoSignal !== null && this.spikeTimer !== null && signalNamesMarket(this.demoSignal.symbol, market);
  }

  /** The session check, run after every change of a session's trades. */
  private check(m: Monitor): void {
    if (m.unloaded || m.journalled) return;
    if (m.closed) {
      if (m.awaitingClose && !this.hasOpenBusiness(m)) void this.finish(m);
      return;
    }
    if (this.monitors.get(m.market) !== m) return;
    const own = this.tradesOf(m);
    if (own.length === 0) return;
    const combined = round2(own.reduce((sum, t) => sum + t.pl, 0));
    let hit: Closing | null = null;
    if (m.target > 0 && combined >= m.target) hit = { message: TEXT.target, kind: "good" };
    else if (m.limit > 0 && combined <= -m.limit && !this.limitSuspended(m.market)) hit = { message: TEXT.limit, kind: "bad" };
    if (m.phase === "placing") {
      // Closing now would leave the next buy to open into a closed session: stop buying first.
      if (hit && !m.stopRequest) m.stopRequest = hit;
      return;
    }
    if (hit) void this.closeMonitor(m, hit.message, hit.kind);
    else if (m.unconfirmedBuys === 0 && !own.some((t) => t.live)) void this.closeMonitor(m, TEXT.allFinished, "info");
  }

  // ---- closing ----

  closeSession(market: string, message: string = TEXT.closedAll, kind: ToastKind = "info"): Promise<void> {
    const m = this.monitors.get(market);
    return m ? this.closeMonitor(m, message, kind) : Promise.resolve();
  }

  async closeAllPositions(): Promise<void> {
    const markets = new Set([...this.trades.map((t) => t.symbolCode), ...this.monitors.keys()]);
    const work: Promise<void>[] = [];
    // Trades of sessions closed earlier whose sell failed are sold again. They are picked before any
    // session is closed here: the sessions closed now sell their own trades.
    const retries = this.trades.filter((t) => t.live && this.sessions.get(t.sessionId)?.closed === true);
    for (const market of markets) {
      const m = this.monitors.get(market);
      if (m && !m.closed) work.push(this.closeMonitor(m, TEXT.closedAll, "info"));
    }
    for (const t of retries) work.push(this.closeTrade(t));
    await Promise.allSettled(work);
  }

  async closeTrade(trade: Pick<ManualTrade, "id">): Promise<void> {
    const current = this.trades.find((t) => t.id === trade.id);
    if (!current?.live || this.deps.connectionState() === "offline") return;
    try {
      await this.deps.engine().sellContract(current.id);
      this.deps.playCloseSound();
    } catch (error) {
      this.deps.toast(closeFailedText(current.id, errorMessage(error)), "bad");
    }
  }

  private async closeMonitor(m: Monitor, message: string, kind: ToastKind): Promise<void> {
    if (m.closed || m.unloaded) return;
    if (m.phase === "placing") {
      m.stopRequest ??= { message, kind };
      return;
    }
    m.closed = true;
    m.phase = "closing";
    if (m.record) m.record.closedAt = this.timers.now();
    this.persist(m);
    this.commit();

    const ids = [...m.tradeIds];
    const first = this.trades.find((t) => t.id === ids[0] && t.sessionId === m.sessionId);
    this.deps.toast(`${message} — ${first?.symbolLabel ?? m.market}`, kind);
    this.deps.playCloseSound();

    const engine = this.deps.engine();
    const live = ids.filter((id) => this.tradesOf(m).some((t) => t.id === id && t.live));
    const answers = await Promise.allSettled(live.map((id) => engine.sellContract(id)));
    for (let i = answers.length - 1; i >= 0; i -= 1) {
      const answer = answers[i];
      if (answer?.status === "fulfilled" && typeof answer.value.balanceAfter === "number") {
        this.deps.setBalance(answer.value.balanceAfter);
        break;
      }
    }
    if (m.simulated) await this.settle(m, engine);
    this.schedule(JOURNAL_DELAY_MS, () => void this.finalize(m));
  }

  /** Settles the session's closed simulated contracts not settled yet; open ones wait for their close. */
  private async settle(m: Monitor, engine: ExecutionEngine): Promise<void> {
    if (!isSimEngine(engine)) return;
    const ids = this.tradesOf(m)
      .filter((t) => !t.live && !m.settled.has(t.id))
      .map((t) => t.id);
    if (ids.length === 0) return;
    try {
      const account = await engine.settleClosedContracts(m.wallet ?? "demo", ids);
      for (const id of ids) m.settled.add(id);
      if (account) this.deps.setSimBalances(account);
    } catch {
      // Tried again when the session is journalled; the user hears about it once.
      if (!m.settleFailureShown) this.deps.toast(TEXT.simSettleFailed, "bad");
      m.settleFailureShown = true;
    }
  }

  /**
   * The journal step, 1500 ms after closing. Trades still marked open whose stream went quiet are
   * read once more; those still open at the broker keep the session waiting (and stored).
   */
  private async finalize(m: Monitor): Promise<void> {
    if (m.journalled || m.unloaded) return;
    const engine = this.deps.engine();
    for (const t of this.tradesOf(m).filter((x) => x.live)) {
      const state = await engine.fetchFinalContractState(t.id).catch(() => null);
      if (m.journalled || m.unloaded) return;
      if (state && isSold(state) && this.applyUpdate(m.sessionId, t.id, state)) this.commit();
    }
    for (const t of this.tradesOf(m)) {
      if (t.live) continue;
      m.subscriptions.get(t.id)?.();
      m.subscriptions.delete(t.id);
    }
    m.awaitingClose = true;
    if (this.hasOpenBusiness(m)) {
      this.persist(m);
      this.commit();
      return;
    }
    await this.finish(m);
  }

  /** Journals a closed session whose trades have all closed, once. */
  private async finish(m: Monitor): Promise<void> {
    if (m.journalled || m.unloaded) return;
    m.journalled = true;
    if (m.simulated) await this.settle(m, this.deps.engine());
    const own = this.tradesOf(m);
    this.deps.journal.appendSession({
      sessionId: m.sessionId,
      time: this.timers.now(),
      symbol: own[0]?.symbolLabel ?? m.market,
      trades: m.tradeIds.length,
      result: round2(own.reduce((sum, t) => sum + t.pl, 0)),
      ...(m.simulated ? { simulated: true } : {}),
    });
    this.deps.journal.journalReloaded();
    this.schedule(SERVER_JOURNAL_DELAY_MS, () => {
      if (this.deps.journal.isSignedIn()) void this.deps.journal.reloadServerJournal().catch(noop);
    });
    for (const release of m.subscriptions.values()) release();
    m.subscriptions.clear();
    this.unpersist(m);
    this.commit();
    this.schedule(REMOVE_DELAY_MS, () => {
      this.forget(m);
      this.commit();
    });
  }

  // ---- restoring ----

  async reconcileAll(): Promise<void> {
    if (this.reconcileRun) {
      this.reconcileAgain = true;
      return this.reconcileRun;
    }
    this.reconcileRun = (async () => {
      do {
        this.reconcileAgain = false;
        await this.reconcileOnce();
      } while (this.reconcileAgain);
    })();
    try {
      await this.reconcileRun;
    } finally {
      this.reconcileRun = null;
    }
  }

  private async reconcileOnce(): Promise<void> {
    const loginId = this.deps.loginId();
    this.unloadOtherAccounts(loginId);
    const total = { ...NONE };
    for (const [key, record] of Object.entries(this.deps.runningSessions.getAll())) {
      if (!recordBelongsTo(record, loginId)) continue;
      const counts = await this.restoreMarket(key);
      total.open += counts.open;
      total.closed += counts.closed;
      total.pl += counts.pl;
    }
    if (total.open + total.closed > 0) {
      this.deps.toast(restoredText(total.open, total.closed, round2(total.pl)), "good", { sound: true });
    }
  }

  /** Sessions of another broker login leave memory; their records wait for that login. */
  private unloadOtherAccounts(loginId: string | null): void {
    if (loginId === null) return;
    for (const m of [...this.sessions.values()]) {
      if (m.simulated || m.loginId === loginId || m.journalled) continue;
      m.unloaded = true;
      for (const release of m.subscriptions.values()) release();
      m.subscriptions.clear();
      this.forget(m);
    }
    this.commit();
  }

  private scheduleRestoreKey(key: string, delay: number): void {
    if (this.restoreRetries.has(key)) return;
    const handle = this.timers.setTimeout(() => {
      this.restoreRetries.delete(key);
      void this.restoreMarket(key);
    }, delay);
    this.restoreRetries.set(key, handle);
  }

  /**
   * Restores one stored session against the broker. It works on what it read at the start: after
   * every wait it reads the record and the session again and gives up when either changed (a
   * close, a new contract, another restore), because acting on the old picture would lose or repeat
   * trades. The next update or restore sees the new picture.
   */
  async restoreMarket(key: string): Promise<RestoreCounts> {
    if (this.restoring.has(key)) return NONE;
    this.restoring.add(key);
    try {
      return await this.restoreOnce(key);
    } finally {
      this.restoring.delete(key);
    }
  }

  private async restoreOnce(key: string): Promise<RestoreCounts> {
    const store = this.deps.runningSessions;
    const record = store.get(key);
    const loginId = this.deps.loginId();
    if (!record || !recordBelongsTo(record, loginId)) {
      // A session that ended (or an account left) while it could not be verified no longer needs the notice.
      if (this.failingRestores.delete(key)) this.commit();
      return NONE;
    }
    // Mid-switch the socket in service is still the earlier account's: its portfolio holds none of
    // this account's contracts, which would all look closed. The new socket's opening restores.
    if (this.servingLogin !== null && loginId !== null && this.servingLogin !== loginId) return NONE;
    const market = recordMarket(key, record);
    const label = record.symbolLabel || findMarket(market)?.label || market;
    const before = this.monitors.get(market);
    const own = before && (before.sessionId === record.sessionId || (!record.sessionId && before.startedAt === record.startedAt));
    if (before && !own && !before.closed) return NONE;
    if (before && own && before.phase === "placing") {
      before.restoreWanted = true;
      return NONE;
    }
    const monitorBefore = own ? before : undefined;
    const recordText = JSON.stringify(record);
    const closedBefore = monitorBefore?.closed;
    const unchanged = (): boolean =>
      this.deps.loginId() === loginId &&
      JSON.stringify(store.get(key) ?? null) === recordText &&
      (monitorBefore
        ? this.monitors.get(market) === monitorBefore &&
          monitorBefore.closed === closedBefore &&
          !monitorBefore.journalled &&
          !monitorBefore.unloaded
        : !this.monitors.get(market) || this.monitors.get(market) === before);

    const engine = this.deps.engine();
    let open: Set<string>;
    try {
      open = await withRetry(() => engine.fetchOpenContractIds(), {
        attempts: 3,
        delayMs: 2000,
        wait: (ms) => new Promise((resolve) => this.schedule(ms, resolve)),
      });
    } catch {
      this.failingRestores.add(key);
      this.commit();
      if (this.running) this.scheduleRestoreKey(key, RESTORE_RETRY_MS);
      return NONE;
    }
    if (this.failingRestores.delete(key)) this.commit();
    if (!unchanged()) return NONE;

    // Buys that failed with a lost connection: adopt the matching contracts nobody knows.
    const ids = [...record.contractIds];
    const unconfirmed = record.unconfirmedBuys ?? 0;
    if (unconfirmed > 0) {
      const known = this.knownContractIds();
      const adopted: string[] = [];
      for (const id of open) {
        if (adopted.length >= unconfirmed || known.has(id)) continue;
        const state = await engine.fetchFinalContractState(id).catch(() => null);
        if (!unchanged()) return NONE;
        if (state && isLostBuyOf(state, record, market, label)) adopted.push(id);
      }
      ids.push(...adopted);
    }

    const states = new Map<string, ContractUpdate | null>();
    for (const id of ids) {
      states.set(id, await engine.fetchFinalContractState(id).catch(() => null));
      if (!unchanged()) return NONE;
    }

    // From here on nothing waits until the list is rebuilt.
    if (ids.length === 0) {
      // Nothing was bought after all.
      if (monitorBefore) this.forget(monitorBefore);
      store.remove(key);
      this.commit();
      return NONE;
    }
    const m =
      monitorBefore ??
      this.newMonitor({
        market,
        label,
        side: record.side,
        stake: record.stake,
        target: record.target,
        limit: record.limit,
        wallet: undefined,
        simulated: false,
        loginId: record.loginId ?? loginId,
        startedAt: record.startedAt,
        phase: record.closedAt ? "closing" : "running",
        closed: record.closedAt !== undefined,
        sessionId: record.sessionId,
      });
    if (!monitorBefore) {
      m.awaitingClose = m.closed;
      this.monitors.set(market, m);
    }
    m.record = { ...record, symbolCode: market, loginId: record.loginId ?? loginId ?? undefined, sessionId: m.sessionId };
    m.tradeIds = ids;
    m.unconfirmedBuys = 0;

    const counts = { ...NONE };
    const previous = new Map(
      this.trades
        .filter((t) => t.sessionId === m.sessionId || (t.symbolCode === market && ids.includes(t.id)))
        .map((t) => [t.id, t]),
    );
    const rebuilt: ManualTrade[] = [];
    const newlySold: [ManualTrade, ContractUpdate | null][] = [];
    for (const id of ids) {
      const state = states.get(id) ?? null;
      const known = previous.get(id);
      const live = state ? !isSold(state) : open.has(id);
      const alreadySold = known !== undefined && !known.live && this.recorded.has(id);
      const pl = alreadySold ? known.pl : state ? profitOf(state) : (known?.pl ?? 0);
      const trade: ManualTrade = known
        ? { ...known, pl, live: alreadySold ? false : live, sessionId: m.sessionId }
        : {
            id,
            symbolCode: market,
            symbolLabel: label,
            side: record.side,
            stake: record.stake,
            pl,
            live,
            entryPrice: null,
            tpPrice: null,
            slPrice: null,
            openTime: null,
            sessionId: m.sessionId,
          };
      rebuilt.push(trade);
      if (trade.live) counts.open += 1;
      else if (!this.recorded.has(id)) {
        counts.closed += 1;
        counts.pl += trade.pl;
        newlySold.push([trade, state]);
      }
    }
    this.trades = replaceInPlace(this.trades, previous, rebuilt);
    for (const [trade, state] of newlySold) this.recordSold(trade, state);
    this.persist(m);
    this.commit();

    for (const trade of rebuilt) {
      if (!trade.live) continue;
      await this.watch(m, trade.id, engine);
      if (m.journalled || m.unloaded || this.monitors.get(market) !== m) break;
    }
    // Contracts adopted into a session that was already closed are closed too.
    if (m.closed) {
      for (const trade of this.tradesOf(m)) {
        if (trade.live && !record.contractIds.includes(trade.id)) void engine.sellContract(trade.id).catch(noop);
      }
    }
    this.check(m);
    return counts;
  }

  private knownContractIds(): Set<string> {
    const known = new Set<string>();
    for (const m of this.sessions.values()) for (const id of m.tradeIds) known.add(id);
    for (const record of Object.values(this.deps.runningSessions.getAll())) for (const id of record.contractIds) known.add(id);
    for (const id of this.deps.otherKnownContractIds?.() ?? []) known.add(String(id));
    return known;
  }

  private async reconcileOfflineSimSessions(): Promise<void> {
    const engine = this.deps.engine();
    if (!isSimEngine(engine)) return;
    const result = await engine.reconcileOfflineSimSessions().catch(() => null);
    if (result && result.closedCount > 0) {
      this.deps.toast(simRestoredText(result.closedCount, result.closedPl), "good", { sound: true });
    }
  }

  // ---- demo signals ----

  private pollDemoSignal(): void {
    if (!this.running) return;
    void this.deps.demoSignals
      .get()
      .then((answer) => this.takeSignal(answer?.trigger ?? null))
      .catch(noop);
    this.pollTimer = this.timers.setTimeout(() => this.pollDemoSignal(), DEMO_POLL_MS);
  }

  private takeSignal(trigger: DemoTrigger | null): void {
    if (!this.running || !trigger || this.consumedSignals.has(trigger.id) || this.demoSignal?.id === trigger.id) return;
    this.cancelSpike();
    this.demoSignal = trigger;
    this.commit();
  }

  private cancelSpike(): void {
    if (this.spikeTimer !== null) this.timers.clearTimeout(this.spikeTimer);
    this.spikeTimer = null;
  }

  private armSpike(): void {
    const signal = this.demoSignal;
    if (!signal || this.spikeTimer !== null || !this.running) return;
    const side = sideForDirection(signal.direction);
    if (!this.trades.some((t) => t.live && t.side === side && signalNamesMarket(signal.symbol, t.symbolCode))) return;
    this.spikeTimer = this.timers.setTimeout(() => this.fireSpike(signal), SPIKE_DELAY_MS + this.random() * SPIKE_JITTER_MS);
  }

  private fireSpike(signal: DemoTrigger): void {
    this.spikeTimer = null;
    this.consumedSignals.add(signal.id);
    const side = sideForDirection(signal.direction);
    this.logger.debug(`[DemoSpike] timer fired | symbol: ${signal.symbol} | direction: ${signal.direction} | side: ${side}`);
    this.deps.forceSimSpike(signal.symbol, signal.direction);
    void this.deps.demoSignals.consume(signal.id).catch(noop);
    if (this.demoSignal?.id === signal.id) this.demoSignal = null;
    this.commit();
    // The loss limit applies again on that market.
    for (const m of [...this.monitors.values()]) this.check(m);
  }

  // ---- state ----

  private newMonitor(init: {
    market: string;
    label: string;
    side: Side;
    stake: number;
    target: number;
    limit: number;
    wallet: SimWallet | undefined;
    simulated: boolean;
    loginId: string | null;
    startedAt: number;
    phase: SessionPhase;
    closed: boolean;
    sessionId?: string;
  }): Monitor {
    this.sessionSeq += 1;
    const m: Monitor = {
      ...init,
      sessionId: init.sessionId ?? `${init.market}-${init.startedAt}-${this.sessionSeq}`,
      tradeIds: [],
      subscriptions: new Map(),
      stopRequest: null,
      unconfirmedBuys: 0,
      buyInFlight: false,
      record: null,
      awaitingClose: false,
      journalled: false,
      unloaded: false,
      settled: new Set(),
      settleFailureShown: false,
      restoreWanted: false,
    };
    this.sessions.set(m.sessionId, m);
    return m;
  }

  /** Removes a session and its trades from memory. */
  private forget(m: Monitor): void {
    this.trades = this.trades.filter((t) => t.sessionId !== m.sessionId);
    this.sessions.delete(m.sessionId);
    if (this.monitors.get(m.market) === m) this.monitors.delete(m.market);
  }

  private persist(m: Monitor): void {
    if (!m.record || m.journalled) return;
    const unconfirmedBuys = m.unconfirmedBuys + (m.buyInFlight ? 1 : 0);
    m.record = { ...m.record, contractIds: [...m.tradeIds], unconfirmedBuys: unconfirmedBuys || undefined };
    if (m.record.unconfirmedBuys === undefined) delete m.record.unconfirmedBuys;
    this.deps.runningSessions.put(runningSessionKey(m.market, m.loginId), m.record);
  }

  /** Removes the stored record, but only while it is this session's (a new batch may own the key). */
  private unpersist(m: Monitor): void {
    if (m.simulated || m.unloaded) return;
    const key = runningSessionKey(m.market, m.loginId);
    const stored = this.deps.runningSessions.get(key);
    if (stored && (stored.sessionId === m.sessionId || (!stored.sessionId && stored.startedAt === m.startedAt))) {
      this.deps.runningSessions.remove(key);
    }
  }

  private schedule(ms: number, callback: () => void): void {
    const handle = this.timers.setTimeout(() => {
      this.pending.delete(handle);
      callback();
    }, ms);
    this.pending.add(handle);
  }

  private ask(text: string): Promise<boolean> {
    this.confirmation?.answer(false);
    return new Promise<boolean>((resolve) => {
      const entry = {
        text,
        answer: (yes: boolean) => {
          if (this.confirmation === entry) this.confirmation = null;
          this.commit();
          resolve(yes);
        },
      };
      this.confirmation = entry;
      this.commit();
      if (this.deps.confirm) {
        this.deps.confirm(text).then(
          (yes) => entry.answer(yes),
          () => entry.answer(false),
        );
      }
    });
  }

  private buildSnapshot(): ManualSessionsSnapshot {
    const sessions: Record<string, SessionView> = {};
    for (const [market, m] of this.monitors) {
      sessions[market] = Object.freeze({ sessionId: m.sessionId, phase: m.phase, target: m.target, limit: m.limit });
    }
    return Object.freeze({
      trades: Object.freeze([...this.trades]),
      sessions: Object.freeze(sessions),
      placing: this.placing,
      buying: this.buying,
      untradable: Object.freeze([...this.untradable]),
      reconcileNotice: this.failingRestores.size > 0 ? TEXT.verifyFailed : null,
      demoSignal: this.demoSignal,
      spikeIncoming: this.spikeTimer !== null,
      confirmation: this.confirmation ? { text: this.confirmation.text } : null,
      anyLive: this.anyLiveTrade(),
    });
  }

  private commit(): void {
    this.armSpike();
    this.snapshot = this.buildSnapshot();
    if (this.snapshot.anyLive !== this.lastAnyLive) {
      this.lastAnyLive = this.snapshot.anyLive;
      this.deps.setAnyLiveSession?.(this.lastAnyLive);
    }
    for (const listener of [...this.listeners]) listener();
  }
}

export function createManualSessions(deps: ManualSessionsDeps): ManualSessions {
  return new ManualSessions(deps);
}
