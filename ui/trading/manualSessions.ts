// Manual trade sessions: a batch of identical multiplier contracts on one market, placed one after
// another and watched as one until the combined profit reaches the target or the loss limit, or
// every trade has closed on its own. Framework-free; React reads it through `subscribe` and
// `getSnapshot`.
//
// This is the manual policy on top of the contract book: a session is one owner of the book, which
// buys, follows, sells, reconciles and writes the trade history for it. What stays here are the
// batch rules: placing one by one, the session check, closing, journalling the session once its
// contracts are all settled at the broker, restoring stored sessions, and the operator's demo
// signals.
//
// Money is accounted per session, not per market: every trade carries the id of the session that
// opened it, a closing session works only on the trades it had when it closed, and a session is
// journalled once, when the last of its trades is settled at the broker (a trade whose sell failed,
// or whose final state could not be read yet, keeps the journal entry waiting and stays in the
// stored record until then).
import { findMarket } from "../broker/constants";
import type { SimWallet } from "../vendor/apiTypes";
import { DemoSignalWatch } from "./demoSignalWatch";
import { ContractBook, type BookContract, type BookOwner, type ContractEvent, type StoredContract } from "./contractBook";
import {
  DEFAULT_UNTRADABLE_SYMBOLS,
  JOURNAL_DELAY_MS,
  REMOVE_DELAY_MS,
  RESTORE_RETRY_MS,
  SERVER_JOURNAL_DELAY_MS,
  TEXT,
  closeFailedText,
  errorCode,
  errorMessage,
  midBatchQuestion,
  partlyPlacedText,
  placedText,
  placementFailureText,
  recordBelongsTo,
  recordMarket,
  restoredText,
  runningSessionKey,
  sessionRunningText,
  simRestoredText,
  stillOpenText,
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
import { round2 } from "./sizing";
import type { ExecutionEngine, Release, SimExecutionEngine, Side } from "./types";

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
  /** The session's contracts at the book: buying, streams, selling, reconciling. */
  owner: BookOwner;
  /** Set while contracts are being bought: they are checked for the session's limits at the end. */
  placing: boolean;
  /** A close asked for while contracts were being bought; carried out when buying stops. */
  stopRequest: Closing | null;
  /** Stored copy for live users; null for simulated sessions. */
  record: RunningSessionRecord | null;
  /** The journal step has run and awaits trades still open or unresolved. */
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

function isSimEngine(engine: ExecutionEngine): engine is SimExecutionEngine {
  return "settleClosedContracts" in engine && typeof engine.settleClosedContracts === "function";
}

/** The contracts a stored session names, with what the record knows of each. */
function storedContractsOf(record: RunningSessionRecord, market: string): StoredContract[] {
  const known = new Map((record.contracts ?? []).map((c) => [c.id, c]));
  return record.contractIds.map(
    (id) =>
      known.get(id) ?? {
        id,
        symbolCode: market,
        side: record.side,
        stake: record.stake,
        pl: 0,
        live: true,
        final: false,
        entryPrice: null,
        openTime: null,
      },
  );
}

/** A running figure of the shown balance that does not wait for the screen to apply each change. */
class RunningBalance {
  private last: { value: number; shown: number } | null = null;

  constructor(private readonly deps: Pick<ManualSessionsDeps, "getBalance" | "setBalance">) {}

  /** The balance as last set here while the screen still shows what it showed then; else the screen's. */
  get(): number {
    const shown = this.deps.getBalance();
    return this.last !== null && shown === this.last.shown ? this.last.value : shown;
  }

  set(value: number): void {
    this.last = { value, shown: this.deps.getBalance() };
    this.deps.setBalance(value);
  }

  add(amount: number): void {
    this.set(round2(this.get() + amount));
  }
}

export class ManualSessions {
  private readonly timers: SessionTimers;
  private readonly logger: SessionLogger;
  private readonly random: () => number;
  private readonly book: ContractBook;
  private readonly balance: RunningBalance;
  private readonly listeners = new Set<() => void>();
  private snapshot: ManualSessionsSnapshot;

  /** The current session of each market. */
  private readonly monitors = new Map<string, Monitor>();
  /** Every session still in memory, current or closing, by id, in the order they began. */
  private readonly sessions = new Map<string, Monitor>();
  /** Ids in the order their trades joined the list (adopted and restored ones at their session's end). */
  private readonly untradable: Set<string>;
  /** Trades already credited to the shown balance. */
  private readonly credited = new Set<string>();
  private placing = false;
  private buying = false;
  private confirmation: { text: string; answer: (yes: boolean) => void } | null = null;

  private readonly failingRestores = new Set<string>();
  private readonly restoring = new Set<string>();
  private readonly restoreRetries = new Map<string, unknown>();
  private reconcileRun: Promise<void> | null = null;
  private reconcileAgain = false;

  private readonly demo: DemoSignalWatch;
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
    this.balance = new RunningBalance(deps);
    this.book =
      deps.book ??
      new ContractBook({
        appendTradeHistory: (record) => deps.journal.appendTradeHistory(record),
        appendSession: (record) => deps.journal.appendSession(record),
        loginInUse: () => deps.loginId(),
        timers: this.timers,
        logger: this.logger,
        storedIds: () => this.storedIds(),
      });
    this.demo = new DemoSignalWatch({
      api: deps.demoSignals,
      forceSimSpike: (symbol, direction) => deps.forceSimSpike(symbol, direction),
      timers: this.timers,
      random: this.random,
      logger: this.logger,
      liveTrades: () => this.trades().filter((t) => t.live),
      changed: () => this.commit(),
      // The loss limit applies again on that market.
      fired: () => {
        for (const m of [...this.monitors.values()]) this.check(m);
      },
    });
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
    return this.trades().some((t) => t.live);
  }

  /** What the shell tells a user who signs out or drops the broker while trades are open. */
  liveTradesSummary(): LiveTradesSummary {
    const live = this.trades().filter((t) => t.live);
    return { count: live.length, markets: [...new Set(live.map((t) => t.symbolLabel))] };
  }

  /** The answer to the question in the snapshot, when no `confirm` was injected. */
  answerConfirmation(yes: boolean): void {
    this.confirmation?.answer(yes);
  }

  /**
   * The broker offers these markets to the account in use (its `contracts_for` answer): a refusal
   * assumed at the start or learned from a buy no longer holds for them.
   */
  offered(symbols: readonly string[]): void {
    let changed = false;
    for (const symbol of symbols) changed = this.untradable.delete(symbol) || changed;
    if (changed) this.commit();
  }

  // ---- lifecycle ----

  start(): void {
    if (this.running) return;
    this.running = true;
    this.lastConnection = this.deps.connectionState();
    if (this.deps.isSimulated()) {
      void this.reconcileOfflineSimSessions();
      this.demo.start();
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
    this.demo.stop();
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
    if (this.refuseBatch(order)) return;
    this.placing = true;
    this.buying = true;
    const m = this.beginBatch(order);
    const { placed, failed } = await this.buyBatch(m, order);
    this.buying = false;
    m.placing = false;
    if (m.unloaded) {
      // Another account took over meanwhile; this session waits in storage for its own.
      this.persist(m);
      this.placing = false;
      this.commit();
      return;
    }
    if (placed === 0 && m.owner.lostBuys().length === 0) {
      this.forget(m);
      this.unpersist(m);
      this.placing = false;
      this.commit();
      return;
    }
    m.phase = "running";
    this.persist(m);
    this.commit();
    await this.endBatch(m, order, placed, failed);
    this.afterPlacing(m);
  }

  /** Says why a batch cannot start on its market now, and returns true; false when it can. */
  private refuseBatch(order: SessionOrder): boolean {
    const market = order.symbolCode;
    const label = order.symbolLabel;
    if (this.untradable.has(market)) {
      this.deps.toast(untradableText(label), "bad");
      return true;
    }
    const current = this.monitors.get(market);
    const stored = this.deps.isSimulated() ? null : this.deps.runningSessions.get(runningSessionKey(market, this.deps.loginId()));
    if (
      this.placing ||
      this.trades().some((t) => t.symbolCode === market && t.live) ||
      (current !== undefined && !current.closed) ||
      // A closed session still waiting for a trade to settle keeps the market's stored record.
      (current !== undefined && !current.journalled && !current.owner.settled()) ||
      (stored && (!current || stored.sessionId !== current.sessionId))
    ) {
      this.deps.toast(sessionRunningText(label), "info");
      return true;
    }
    return false;
  }

  /** The batch's session, stored (live users) before anything is bought. */
  private beginBatch(order: SessionOrder): Monitor {
    const simulated = this.deps.isSimulated();
    const loginId = this.deps.loginId();
    const startedAt = this.timers.now();
    const m = this.newMonitor({
      market: order.symbolCode,
      label: order.symbolLabel,
      side: order.side,
      stake: order.stake,
      target: order.sessionTarget,
      limit: order.sessionLossLimit,
      wallet: order.wallet,
      simulated,
      loginId: simulated ? null : loginId,
      startedAt,
      phase: "placing",
      closed: false,
    });
    m.placing = true;
    if (!simulated) {
      m.record = {
        symbolCode: order.symbolCode,
        symbolLabel: order.symbolLabel,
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
    this.monitors.set(order.symbolCode, m);
    this.commit();
    return m;
  }

  /** Buys the batch's contracts one after another until all are bought or one fails. */
  private async buyBatch(m: Monitor, order: SessionOrder): Promise<{ placed: number; failed: boolean }> {
    const loginId = this.deps.loginId();
    let placed = 0;
    for (let i = 1; i <= order.count; i += 1) {
      // A session closed (or asked to close) while buying, or an account switch, ends the batch here.
      if (m.stopRequest || m.closed || m.unloaded || this.deps.loginId() !== loginId) break;
      const outcome = await m.owner.buy({
        symbolCode: order.symbolCode,
        side: order.side,
        stake: order.stake,
        multiplier: order.multiplier,
        currency: order.currency,
        tp: order.tp,
        sl: m.simulated ? null : order.sl,
        wallet: order.wallet,
      });
      if (outcome.kind === "failed") {
        if (errorCode(outcome.error) === "InvalidInputAsset") this.untradable.add(order.symbolCode);
        this.deps.toast(placementFailureText(i, outcome.error), "bad");
        return { placed, failed: true };
      }
      placed += 1;
      if (m.unloaded) break;
      if (placed === 1) this.deps.playPlacementChime();
      const { result } = outcome;
      if (typeof result.balanceAfter === "number") this.balance.set(result.balanceAfter);
      // From the running figure, not the one at the start: trades that closed meanwhile were credited.
      else if (m.simulated) this.balance.add(-order.stake);
      this.commit();
    }
    return { placed, failed: false };
  }

  /** What follows the buying: a close asked for meanwhile, the mid-batch question, or the notice. */
  private async endBatch(m: Monitor, order: SessionOrder, placed: number, failed: boolean): Promise<void> {
    const label = order.symbolLabel;
    if (m.stopRequest) {
      const request = m.stopRequest;
      m.stopRequest = null;
      this.placing = false;
      await this.closeMonitor(m, request.message, request.kind);
      return;
    }
    if (failed && placed > 0) {
      // Trades of this batch may have closed meanwhile; those checks were held back until now.
      this.check(m);
      // The question concerns this market only: other markets may take new batches meanwhile.
      this.placing = false;
      this.commit();
      if (!m.closed) {
        const yes = await this.ask(midBatchQuestion(placed, label));
        // The session may have closed while the question was open; then there is nothing to do.
        if (!m.closed && !m.unloaded) {
          if (yes) {
            await this.closeMonitor(m, TEXT.midBatchClosed, "info");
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
  }

  private afterPlacing(m: Monitor): void {
    if (m.unloaded || m.journalled) return;
    // A buy that may have gone out: look at the portfolio now.
    if (m.owner.lostBuys().length > 0 || (m.restoreWanted && m.record)) {
      m.restoreWanted = false;
      void this.restoreMarket(runningSessionKey(m.market, m.loginId));
    }
  }

  // ---- updates ----

  /** What the book reports of one of a session's contracts. */
  private onContract(m: Monitor, contract: BookContract, event: ContractEvent): void {
    if (m.unloaded) return;
    if (event === "closed" || event === "found-closed") this.credit(contract);
    this.commit();
    if (event === "adopted" && m.closed && !m.journalled) {
      // Adopted into a session that was already closed: it is closed too.
      void m.owner.sellUntilSold([contract.id]);
    }
    this.check(m);
  }

  /** Credits a closed trade to the shown balance, once per trade. */
  private credit(contract: BookContract): void {
    if (this.credited.has(contract.id)) return;
    this.credited.add(contract.id);
    if (this.deps.isSimulated()) this.balance.add(contract.stake + contract.pl);
    else this.deps.refreshBalance();
  }

  private trades(): ManualTrade[] {
    const list: ManualTrade[] = [];
    for (const m of this.sessions.values()) list.push(...this.tradesOf(m));
    return list;
  }

  private tradesOf(m: Monitor): ManualTrade[] {
    return m.owner.contracts().map((c) => ({
      id: c.id,
      symbolCode: c.symbolCode,
      symbolLabel: m.label,
      side: c.side,
      stake: c.stake,
      pl: c.pl,
      live: c.live,
      entryPrice: c.entryPrice,
      tpPrice: c.tpPrice,
      slPrice: c.slPrice,
      openTime: c.openTime,
      sessionId: m.sessionId,
      ...(c.unresolved ? { unresolved: true } : {}),
    }));
  }

  private hasOpenBusiness(m: Monitor): boolean {
    return !m.owner.settled();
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
    // A trade closed at the broker whose final figure is not known yet counts for nothing: the
    // limits never act on a guess. The others are still watched on their own figures.
    const combined = round2(own.reduce((sum, t) => sum + (t.unresolved ? 0 : t.pl), 0));
    let hit: Closing | null = null;
    if (m.target > 0 && combined >= m.target) hit = { message: TEXT.target, kind: "good" };
    else if (m.limit > 0 && combined <= -m.limit && !this.demo.holdsLimit(m.market)) hit = { message: TEXT.limit, kind: "bad" };
    if (m.phase === "placing") {
      // Closing now would leave the next buy to open into a closed session: stop buying first.
      if (hit && !m.stopRequest) m.stopRequest = hit;
      return;
    }
    if (hit) void this.closeMonitor(m, hit.message, hit.kind);
    else if (!this.hasOpenBusiness(m)) void this.closeMonitor(m, TEXT.allFinished, "info");
  }

  // ---- closing ----

  closeSession(market: string, message: string = TEXT.closedAll, kind: ToastKind = "info"): Promise<void> {
    const m = this.monitors.get(market);
    return m ? this.closeMonitor(m, message, kind) : Promise.resolve();
  }

  async closeAllPositions(): Promise<void> {
    const work: Promise<void>[] = [];
    // Trades of sessions closed earlier whose sell failed are sold again. They are picked before any
    // session is closed here: the sessions closed now sell their own trades.
    const retries = this.trades().filter((t) => t.live && this.sessions.get(t.sessionId)?.closed === true);
    for (const m of [...this.monitors.values()]) {
      if (!m.closed) work.push(this.closeMonitor(m, TEXT.closedAll, "info"));
    }
    for (const t of retries) work.push(this.closeTrade(t));
    await Promise.allSettled(work);
  }

  async closeTrade(trade: Pick<ManualTrade, "id">): Promise<void> {
    const current = this.trades().find((t) => t.id === trade.id);
    const m = current ? this.sessions.get(current.sessionId) : undefined;
    if (!current?.live || !m || this.deps.connectionState() === "offline") return;
    const answer = await m.owner.sell(current.id);
    if (answer.ok) this.deps.playCloseSound();
    else this.deps.toast(closeFailedText(current.id, errorMessage(answer.error)), "bad");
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

    const label = m.label;
    // The book goes on selling what the broker refuses now, until it is sold.
    const { refused, balanceAfter } = await m.owner.sellUntilSold(m.owner.contracts().map((c) => c.id));
    if (balanceAfter !== null) this.balance.set(balanceAfter);
    // Said once the sells have answered, so that the sound and the notice tell what happened.
    this.deps.toast(`${message} — ${label}`, kind);
    this.deps.playCloseSound();
    if (refused.length > 0)
      this.deps.toast(
        stillOpenText(
          label,
          refused.map((c) => c.id),
        ),
        "bad",
      );
    if (m.simulated) await this.settle(m);
    this.schedule(JOURNAL_DELAY_MS, () => void this.finalize(m));
  }

  /** Settles the session's closed simulated contracts not settled yet; open ones wait for their close. */
  private async settle(m: Monitor): Promise<void> {
    const engine = m.owner.engine;
    if (!isSimEngine(engine)) return;
    const ids = m.owner
      .contracts()
      .filter((c) => !c.live && !m.settled.has(c.id))
      .map((c) => c.id);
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
   * The journal step, 1500 ms after closing. Trades still open, or closed without final figures,
   * keep the session waiting (and stored); the book goes on selling and reading them.
   */
  private async finalize(m: Monitor): Promise<void> {
    if (m.journalled || m.unloaded) return;
    // Sold trades whose stream went quiet are read once more.
    await m.owner.readOpen();
    if (m.journalled || m.unloaded) return;
    m.awaitingClose = true;
    if (this.hasOpenBusiness(m)) {
      this.persist(m);
      this.commit();
      return;
    }
    await this.finish(m);
  }

  /** Journals a closed session whose trades are all settled at the broker, once. */
  private async finish(m: Monitor): Promise<void> {
    if (m.journalled || m.unloaded || this.hasOpenBusiness(m)) return;
    const own = this.tradesOf(m);
    const written = m.owner.journal({
      sessionId: m.sessionId,
      time: this.timers.now(),
      symbol: own[0]?.symbolLabel ?? m.market,
      trades: own.length,
      result: round2(own.reduce((sum, t) => sum + t.pl, 0)),
      ...(m.simulated ? { simulated: true } : {}),
    });
    if (!written) return;
    m.journalled = true;
    if (m.simulated) await this.settle(m);
    this.deps.journal.journalReloaded();
    this.schedule(SERVER_JOURNAL_DELAY_MS, () => {
      if (this.deps.journal.isSignedIn()) void this.deps.journal.reloadServerJournal().catch(noop);
    });
    m.owner.release();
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
      this.persist(m);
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

  /** Restores one stored session against the broker, at most one run per market at a time. */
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
    // this account's contracts. The new socket's opening restores.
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
    const restored = !own;
    const m =
      own && before
        ? before
        : this.newMonitor({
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
    if (restored) {
      m.awaitingClose = m.closed;
      m.record = { ...record, symbolCode: market, loginId: record.loginId ?? loginId ?? undefined, sessionId: m.sessionId };
      const lost = Array.from({ length: record.unconfirmedBuys ?? 0 }, () => ({
        symbolCode: market,
        side: record.side,
        stake: record.stake,
        since: record.startedAt,
      }));
      m.owner.restore(storedContractsOf(record, market), lost);
      for (const c of m.owner.contracts()) if (c.final) this.credited.add(c.id);
    }

    let report;
    try {
      report = await m.owner.reconcile();
    } catch {
      if (restored) this.forget(m);
      this.failingRestores.add(key);
      this.commit();
      if (this.running) this.scheduleRestoreKey(key, RESTORE_RETRY_MS);
      return NONE;
    }
    if (this.failingRestores.delete(key)) this.commit();
    if (m.unloaded || m.journalled || (!restored && this.sessions.get(m.sessionId) !== m)) return NONE;

    if (m.owner.contracts().length === 0 && m.owner.lostBuys().length === 0) {
      // Nothing was bought after all.
      this.forget(m);
      store.remove(key);
      this.commit();
      return NONE;
    }
    if (restored) {
      const current = this.monitors.get(market);
      if (!current || current.closed) this.monitors.set(market, m);
      if (record.placing) {
        const placed = m.owner.contracts().length;
        if (placed < record.count) this.deps.toast(partlyPlacedText(placed, record.count, label), "bad");
      }
    }
    this.persist(m);
    this.commit();
    // A closed session's trades are sold until sold, also after a restart or a return to the account.
    if (m.closed)
      void m.owner.sellUntilSold(
        m.owner
          .contracts()
          .filter((c) => c.live)
          .map((c) => c.id),
      );
    this.check(m);
    return { open: report.open, closed: report.closed, pl: report.closedPl };
  }

  private async reconcileOfflineSimSessions(): Promise<void> {
    const engine = this.deps.engine();
    if (!isSimEngine(engine)) return;
    const result = await engine.reconcileOfflineSimSessions().catch(() => null);
    if (result && result.closedCount > 0) {
      this.deps.toast(simRestoredText(result.closedCount, result.closedPl), "good", { sound: true });
    }
  }

  /** Contract ids in stored records that no session in memory holds (another login's, say). */
  private storedIds(): string[] {
    const ids: string[] = [];
    for (const record of Object.values(this.deps.runningSessions.getAll())) ids.push(...record.contractIds);
    for (const id of this.deps.otherKnownContractIds?.() ?? []) ids.push(String(id));
    return ids;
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
    const sessionId = init.sessionId ?? `${init.market}-${init.startedAt}-${this.sessionSeq}`;
    const label = init.label;
    const m: Monitor = {
      ...init,
      sessionId,
      owner: null as unknown as BookOwner,
      placing: false,
      stopRequest: null,
      record: null,
      awaitingClose: false,
      journalled: false,
      unloaded: false,
      settled: new Set(),
      settleFailureShown: false,
      restoreWanted: false,
    };
    m.owner = this.book.open({
      id: sessionId,
      loginId: init.simulated ? null : init.loginId,
      engine: this.deps.engine(),
      label: (code) => (code === init.market ? label : (findMarket(code)?.label ?? code)),
      events: {
        changed: (contract, event) => this.onContract(m, contract, event),
        persist: () => this.persist(m),
      },
    });
    this.sessions.set(sessionId, m);
    return m;
  }

  /** Removes a session and its trades from memory. */
  private forget(m: Monitor): void {
    if (this.sessions.get(m.sessionId) === m) this.sessions.delete(m.sessionId);
    if (this.monitors.get(m.market) === m) this.monitors.delete(m.market);
    m.owner.close();
  }

  private persist(m: Monitor): void {
    if (!m.record || m.journalled) return;
    const ids = m.owner.contracts().map((c) => c.id);
    const unconfirmedBuys = m.owner.lostBuys().length;
    const record: RunningSessionRecord = { ...m.record, contractIds: ids, contracts: m.owner.stored() };
    if (unconfirmedBuys > 0) record.unconfirmedBuys = unconfirmedBuys;
    else delete record.unconfirmedBuys;
    if (m.placing) record.placing = true;
    else delete record.placing;
    m.record = record;
    this.deps.runningSessions.put(runningSessionKey(m.market, m.loginId), record);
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
      trades: Object.freeze(this.trades()),
      sessions: Object.freeze(sessions),
      placing: this.placing,
      buying: this.buying,
      untradable: Object.freeze([...this.untradable]),
      reconcileNotice: this.failingRestores.size > 0 ? TEXT.verifyFailed : null,
      demoSignal: this.demo.current,
      spikeIncoming: this.demo.spikeIncoming,
      confirmation: this.confirmation ? { text: this.confirmation.text } : null,
      anyLive: this.anyLiveTrade(),
    });
  }

  private commit(): void {
    this.demo.arm();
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
