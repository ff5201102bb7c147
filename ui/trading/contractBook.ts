// The contract book: every contract the product places, whoever placed it (a manual session or a bot
// run), from the record written before its buy goes out until its final figures are journalled.
// Owners decide when to buy and what a close means; the book does the rest once, for all of them:
// buying with a record of a lost answer, following the broker's stream (and following again when a
// stream could not be opened), selling until the broker says sold, reconciling after a reconnect or
// a restart, adopting a lost buy only when no owner knows the contract, and writing each closed
// trade to the trade history once, and each owner's session to the journal once it is settled.
//
// Money rules kept here:
// - A figure is final only when the broker's sold state was read. A contract that left the
//   portfolio but whose sold state cannot be read stays unresolved and is read again with back-off;
//   its owner must not journal until it resolves (`settled` stays false).
// - The book acts on a contract only while its broker login is the one in use: the socket of another
//   account knows nothing of it, and would report it closed.
import { buyMayHaveGoneOut, exitPriceOf, isLostBuyOf, isSold, numberOr, profitOf } from "./manualSessionRules";
import type { RunningSessionRecord } from "./manualSessionTypes";
import { withRetry } from "./sizing";
import type { ContractUpdate, ExecutionEngine, Order, PlacementResult, Release, SessionRecord, Side, TradeRecord } from "./types";

/** Back-off of the book's own retries: reading a final state, selling, opening a stream. */
export const RETRY_FIRST_MS = 2000;
export const RETRY_MAX_MS = 30_000;

export interface BookContract {
  id: string;
  owner: string;
  /** The broker login the contract was bought on; null for simulated contracts. */
  loginId: string | null;
  symbolCode: string;
  side: Side;
  stake: number;
  /** The latest profit; final once `final` is set. */
  pl: number;
  /** Open at the broker, as far as the book knows. */
  live: boolean;
  /** The broker's sold state was read: `pl` and `exitPrice` are its figures. */
  final: boolean;
  /** Gone from the portfolio, but the sold state could not be read yet. */
  unresolved: boolean;
  entryPrice: number | null;
  tpPrice: number | null;
  slPrice: number | null;
  /** Milliseconds since the epoch; null when not known (restored without it). */
  openTime: number | null;
  exitPrice: number | null;
}

/** A contract as an owner's stored record keeps it. */
export type StoredContract = Pick<
  BookContract,
  "id" | "symbolCode" | "side" | "stake" | "pl" | "live" | "final" | "entryPrice" | "openTime"
> &
  Partial<Pick<BookContract, "tpPrice" | "slPrice">>;

/**
 * A buy that went out without an answer. While `inFlight` its request is still waiting; once the
 * answer is lost it may have opened a contract, which the next reconciliation looks for.
 */
export interface LostBuy {
  symbolCode: string;
  side: Side;
  stake: number;
  /** When the buy was recorded, milliseconds since the epoch. */
  since: number;
  inFlight: boolean;
}

export type ContractEvent =
  /** A running figure from the stream. */
  | "update"
  /** The stream reported it sold. */
  | "closed"
  /** A reconciliation or a later read found it sold: no sound, no strategy step. */
  | "found-closed"
  /** Taken up from a buy whose answer was lost. */
  | "adopted";

export interface OwnerEvents {
  changed(contract: BookContract, event: ContractEvent, update: ContractUpdate | null): void;
  /** What must survive a restart changed; the owner writes its record now. */
  persist(): void;
}

export interface OwnerSetup {
  /** Unique among owners: the session id of a manual session or a bot run. */
  id: string;
  loginId: string | null;
  engine: ExecutionEngine;
  /** The market label the trade history shows. */
  label(symbolCode: string): string;
  events: OwnerEvents;
}

export interface BookTimers {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface BookDeps {
  appendTradeHistory(record: TradeRecord): void;
  appendSession(record: SessionRecord): void;
  /** The broker login in use; null while none is known (then no login counts as another). */
  loginInUse(): string | null;
  timers: BookTimers;
  /** Contract ids stored by owners not in memory (another login's sessions, a run not taken up). */
  storedIds?(): Iterable<string>;
  logger?: { warn(...args: unknown[]): void };
}

export type BuyOutcome =
  { kind: "placed"; contract: BookContract; result: PlacementResult } | { kind: "failed"; error: unknown; mayExist: boolean };

export type SellOutcome = { ok: true; balanceAfter: number | null } | { ok: false; error: unknown };

export interface ReconcileReport {
  /** Contracts still open. */
  open: number;
  /** Contracts this reconciliation found sold, with their summed final profit. */
  closed: number;
  closedPl: number;
  /** Contracts whose sold state could not be read yet. */
  unresolved: number;
  adopted: number;
}

/** Refused because another broker login is in use; the contract is acted on when its own returns. */
export class OtherAccountError extends Error {
  readonly code = "OtherAccount";
  constructor() {
    super("Another account is in use");
  }
}

const backoff = (attempt: number): number => Math.min(RETRY_MAX_MS, RETRY_FIRST_MS * 2 ** Math.max(0, attempt));

export class ContractBook {
  private readonly owners = new Map<string, BookOwner>();
  /** Contracts already written to the trade history. */
  private readonly recorded = new Set<string>();

  constructor(readonly deps: BookDeps) {}

  /** Registers an owner; an owner of the same id is replaced (its streams released). */
  open(setup: OwnerSetup): BookOwner {
    this.owners.get(setup.id)?.close();
    const owner = new BookOwner(this, setup);
    this.owners.set(setup.id, owner);
    return owner;
  }

  /** Every contract id any owner holds, in memory or in a stored record. */
  knownIds(): Set<string> {
    const ids = new Set<string>();
    for (const owner of this.owners.values()) {
      for (const c of owner.contracts()) ids.add(c.id);
    }
    for (const id of this.deps.storedIds?.() ?? []) ids.add(String(id));
    return ids;
  }

  /** @internal A contract another owner adopted by mistake goes back to the owner whose buy it answered. */
  release(id: string, to: BookOwner): void {
    for (const owner of this.owners.values()) if (owner !== to) owner.disown(id);
  }

  /** @internal Whether another owner's buy of the same terms is waiting for its answer. */
  buyInFlight(buy: Pick<LostBuy, "symbolCode" | "side" | "stake">, except: BookOwner): boolean {
    for (const owner of this.owners.values()) {
      if (owner === except) continue;
      const same = owner
        .lostBuys()
        .some(
          (b) => b.inFlight && b.symbolCode === buy.symbolCode && b.side === buy.side && Math.abs(b.stake - buy.stake) < 0.005,
        );
      if (same) return true;
    }
    return false;
  }

  /** @internal */
  forget(owner: BookOwner): void {
    if (this.owners.get(owner.id) === owner) this.owners.delete(owner.id);
  }

  /** @internal Writes a closed trade to the history, once per contract. */
  record(contract: BookContract, label: string, update: ContractUpdate | null): void {
    if (this.recorded.has(contract.id)) return;
    this.recorded.add(contract.id);
    const now = this.deps.timers.now();
    this.deps.appendTradeHistory({
      id: contract.id,
      symbol: label,
      symbolCode: contract.symbolCode,
      side: contract.side,
      stake: contract.stake,
      entryPrice: contract.entryPrice,
      exitPrice: update ? exitPriceOf(update) : contract.exitPrice,
      pl: contract.pl,
      openTime: contract.openTime ?? now,
      closeTime: now,
    });
  }

  /** @internal A contract restored with final figures was written to the history when it closed. */
  markRecorded(id: string): void {
    this.recorded.add(id);
  }
}

export class BookOwner {
  readonly id: string;
  private list: BookContract[] = [];
  private buys: LostBuy[] = [];
  private readonly streams = new Map<string, Release>();
  private readonly timers = new Map<string, unknown>();
  private readonly attempts = new Map<string, number>();
  private closed = false;
  private journalled = false;
  private reconciling: Promise<ReconcileReport> | null = null;

  constructor(
    private readonly book: ContractBook,
    private readonly setup: OwnerSetup,
  ) {
    this.id = setup.id;
  }

  get loginId(): string | null {
    return this.setup.loginId;
  }

  get engine(): ExecutionEngine {
    return this.setup.engine;
  }

  contracts(): readonly BookContract[] {
    return this.list;
  }

  contract(id: string): BookContract | undefined {
    return this.list.find((c) => c.id === id);
  }

  lostBuys(): readonly LostBuy[] {
    return this.buys;
  }

  /**
   * Writes the owner's session to the journal: once, and only when every contract is settled at the
   * broker, so that no result in it is a guess. False when it was not written.
   */
  journal(record: SessionRecord): boolean {
    if (this.journalled || !this.settled()) return false;
    this.journalled = true;
    this.book.deps.appendSession(record);
    return true;
  }

  /** Nothing of this owner can still change: no contract open or unresolved, no buy unanswered. */
  settled(): boolean {
    return this.buys.length === 0 && this.list.every((c) => !c.live && !c.unresolved);
  }

  /** Whether the login this owner trades on is the one in use (always for simulated owners). */
  onOwnLogin(): boolean {
    const current = this.book.deps.loginInUse();
    return this.setup.loginId === null || current === null || current === this.setup.loginId;
  }

  /** What the owner's stored record keeps of its contracts. */
  stored(): StoredContract[] {
    return this.list.map((c) => ({
      id: c.id,
      symbolCode: c.symbolCode,
      side: c.side,
      stake: c.stake,
      pl: c.pl,
      live: c.live || c.unresolved,
      final: c.final,
      entryPrice: c.entryPrice,
      openTime: c.openTime,
      ...(c.tpPrice !== null ? { tpPrice: c.tpPrice } : {}),
      ...(c.slPrice !== null ? { slPrice: c.slPrice } : {}),
    }));
  }

  // ---- buying ----

  /**
   * Buys one contract. The lost-buy record is persisted before the request goes out, so a program
   * that dies before the answer still knows a contract may exist.
   */
  async buy(order: Order): Promise<BuyOutcome> {
    const pending: LostBuy = {
      symbolCode: order.symbolCode,
      side: order.side,
      stake: order.stake,
      since: this.now(),
      inFlight: true,
    };
    this.buys = [...this.buys, pending];
    this.setup.events.persist();
    let result: PlacementResult;
    try {
      result = await this.setup.engine.placeMultiplierContract(order);
    } catch (error) {
      const mayExist = this.setup.loginId !== null && buyMayHaveGoneOut(error);
      this.buys = mayExist
        ? this.buys.map((b) => (b === pending ? { ...b, inFlight: false } : b))
        : this.buys.filter((b) => b !== pending);
      this.setup.events.persist();
      return { kind: "failed", error, mayExist };
    }
    this.buys = this.buys.filter((b) => b !== pending);
    // Taken by another owner's lost buy before this answer came: it is this owner's own buy.
    this.book.release(String(result.contractId), this);
    const contract = this.openContract(String(result.contractId), order, {
      entryPrice: result.entryPrice,
      tpPrice: result.tpPrice,
      slPrice: result.slPrice,
      openTime: this.now(),
    });
    this.list = [...this.list, contract];
    this.setup.events.persist();
    if (!this.closed) await this.follow(contract.id);
    return { kind: "placed", contract: this.contract(contract.id) ?? contract, result };
  }

  /**
   * Takes up contracts and lost buys from the owner's stored record (after a restart, or when the
   * account they belong to is in use again). A contract stored closed without final figures was
   * closed on a guess and is read again; the next `reconcile` checks them all at the broker.
   */
  restore(entries: readonly StoredContract[], lostBuys: readonly Omit<LostBuy, "inFlight">[] = []): void {
    const known = new Set(this.list.map((c) => c.id));
    const added: BookContract[] = [];
    for (const e of entries) {
      if (known.has(e.id)) continue;
      known.add(e.id);
      added.push({
        id: e.id,
        owner: this.id,
        loginId: this.setup.loginId,
        symbolCode: e.symbolCode,
        side: e.side,
        stake: e.stake,
        pl: e.pl,
        live: e.live,
        final: e.final && !e.live,
        unresolved: !e.live && !e.final,
        entryPrice: e.entryPrice,
        tpPrice: e.tpPrice ?? null,
        slPrice: e.slPrice ?? null,
        openTime: e.openTime,
        exitPrice: null,
      });
    }
    this.list = [...this.list, ...added];
    for (const c of added) {
      if (c.final) this.book.markRecorded(c.id);
      if (c.unresolved) this.retry(`resolve:${c.id}`, () => void this.resolve(c.id));
    }
    this.buys = [...this.buys, ...lostBuys.map((b) => ({ ...b, inFlight: false }))];
  }

  // ---- following ----

  /** Opens (or opens again) the contract's stream; a stream that cannot open is tried again later. */
  async follow(id: string): Promise<void> {
    const contract = this.contract(id);
    if (!contract?.live || this.closed || !this.onOwnLogin()) return;
    // The attempt count stays until a stream opens, so that the back-off grows.
    this.cancelTimer(`stream:${id}`);
    const old = this.streams.get(id);
    this.streams.delete(id);
    old?.();
    try {
      const release = await this.setup.engine.subscribeContractUpdates(id, (update) => this.onUpdate(id, update));
      if (this.closed || this.streams.has(id) || !this.contract(id)?.live) release();
      else this.streams.set(id, release);
      this.attempts.delete(`stream:${id}`);
    } catch (error) {
      this.book.deps.logger?.warn("[Varnel] contract stream failed", id, error);
      this.retry(`stream:${id}`, () => void this.follow(id));
    }
  }

  /** @internal Drops a contract another owner's buy answered for; its figures go with that owner. */
  disown(id: string): void {
    if (!this.contract(id)) return;
    this.releaseStream(id);
    this.cancelTimer(`sell:${id}`);
    this.cancelTimer(`resolve:${id}`);
    this.list = this.list.filter((c) => c.id !== id);
    this.setup.events.persist();
  }

  /** Opens the stream of every open contract that has none (released while another account was in use). */
  async ensureFollowed(): Promise<void> {
    for (const c of this.list) {
      if (c.live && !this.streams.has(c.id) && !this.timers.has(`stream:${c.id}`)) await this.follow(c.id);
    }
  }

  private onUpdate(id: string, update: ContractUpdate): void {
    const contract = this.contract(id);
    // Once final, later or replayed updates change nothing: history, balance and result agree.
    if (!contract || contract.final || this.closed) return;
    if (isSold(update)) {
      this.finalise(contract, update, "closed");
      return;
    }
    this.change(id, { pl: profitOf(update), live: true, unresolved: false }, "update", update);
  }

  private finalise(contract: BookContract, update: ContractUpdate, event: ContractEvent): void {
    const next = this.change(
      contract.id,
      { pl: profitOf(update), live: false, final: true, unresolved: false, exitPrice: exitPriceOf(update) },
      null,
      update,
    );
    if (!next) return;
    this.clearTimer(`sell:${contract.id}`);
    this.clearTimer(`resolve:${contract.id}`);
    this.releaseStream(contract.id);
    this.book.record(next, this.setup.label(next.symbolCode), update);
    this.setup.events.persist();
    this.setup.events.changed(next, event, update);
  }

  private change(
    id: string,
    fields: Partial<BookContract>,
    event: ContractEvent | null,
    update: ContractUpdate | null,
  ): BookContract | null {
    const index = this.list.findIndex((c) => c.id === id);
    const current = this.list[index];
    if (!current) return null;
    const next = { ...current, ...fields };
    this.list = this.list.map((c, i) => (i === index ? next : c));
    if (event) this.setup.events.changed(next, event, update);
    return next;
  }

  // ---- selling ----

  /** One sell at the market. */
  async sell(id: string): Promise<SellOutcome> {
    const contract = this.contract(id);
    if (!contract || !contract.live) return { ok: true, balanceAfter: null };
    if (!this.onOwnLogin()) return { ok: false, error: new OtherAccountError() };
    try {
      const answer = await this.setup.engine.sellContract(id);
      return { ok: true, balanceAfter: answer.balanceAfter };
    } catch (error) {
      return { ok: false, error };
    }
  }

  /**
   * Sells every given contract still open, all at once, and goes on selling those refused, with
   * back-off, until the broker reports them sold (or the owner is closed). Answers the first round.
   */
  async sellUntilSold(ids: readonly string[]): Promise<{ refused: BookContract[]; balanceAfter: number | null }> {
    const live = ids.filter((id) => this.contract(id)?.live);
    const answers = await Promise.all(live.map((id) => this.sell(id)));
    let balanceAfter: number | null = null;
    const refused: BookContract[] = [];
    answers.forEach((answer, i) => {
      const id = live[i] ?? "";
      if (answer.ok) {
        if (answer.balanceAfter !== null) balanceAfter = answer.balanceAfter;
        // The sold update usually follows at once; when the stream is quiet the state is read.
        if (this.contract(id)?.live) this.retry(`sell:${id}`, () => void this.sellAgain(id));
        return;
      }
      const contract = this.contract(id);
      if (contract?.live) {
        refused.push(contract);
        this.retry(`sell:${id}`, () => void this.sellAgain(id));
      }
    });
    return { refused, balanceAfter };
  }

  private async sellAgain(id: string): Promise<void> {
    if (this.closed || !this.contract(id)?.live) return;
    if (!this.onOwnLogin()) {
      this.retry(`sell:${id}`, () => void this.sellAgain(id));
      return;
    }
    const state = await this.setup.engine.fetchFinalContractState(id).catch(() => null);
    const contract = this.contract(id);
    if (!contract?.live || this.closed) return;
    if (state && isSold(state)) {
      this.finalise(contract, state, "found-closed");
      return;
    }
    await this.sell(id);
    this.retry(`sell:${id}`, () => void this.sellAgain(id));
  }

  /** Reads every contract still open or unresolved; those the broker reports sold are closed. */
  async readOpen(): Promise<void> {
    if (!this.onOwnLogin()) return;
    for (const contract of this.list.filter((c) => c.live || c.unresolved)) {
      const state = await this.setup.engine.fetchFinalContractState(contract.id).catch(() => null);
      const now = this.contract(contract.id);
      if (this.closed || !now || now.final) continue;
      if (state && isSold(state)) this.finalise(now, state, "found-closed");
    }
  }

  // ---- reconciling ----

  /**
   * Checks every contract of this owner against the broker: open ones are followed again, closed
   * ones take the broker's final figures, unreadable ones stay unresolved and are read again with
   * back-off, and a lost buy adopts at most one open contract no owner knows. Fails when the open
   * contracts cannot be listed (after 3 attempts); does nothing on another login.
   */
  reconcile(): Promise<ReconcileReport> {
    if (this.reconciling) return this.reconciling;
    const run = this.reconcileOnce().finally(() => {
      if (this.reconciling === run) this.reconciling = null;
    });
    this.reconciling = run;
    return run;
  }

  private async reconcileOnce(): Promise<ReconcileReport> {
    const report: ReconcileReport = { open: 0, closed: 0, closedPl: 0, unresolved: 0, adopted: 0 };
    if (this.closed || !this.onOwnLogin()) return report;
    const engine = this.setup.engine;
    const open = await withRetry(() => engine.fetchOpenContractIds(), {
      attempts: 3,
      delayMs: RETRY_FIRST_MS,
      wait: (ms) => new Promise<void>((resolve) => void this.book.deps.timers.setTimeout(resolve, ms)),
    });
    // The portfolio of another account, should one have come into use meanwhile, says nothing here.
    if (this.closed || !this.onOwnLogin()) return report;
    report.adopted = await this.adoptLostBuys(open);
    for (const contract of [...this.list]) {
      if (contract.final || this.closed || !this.onOwnLogin()) continue;
      const state = await engine.fetchFinalContractState(contract.id).catch(() => null);
      const now = this.contract(contract.id);
      if (!now || now.final || this.closed || !this.onOwnLogin()) continue;
      if (state && isSold(state)) {
        this.finalise(now, state, "found-closed");
        report.closed += 1;
        report.closedPl += profitOf(state);
      } else if (state || open.has(now.id)) {
        this.change(now.id, { live: true, unresolved: false, pl: state ? profitOf(state) : now.pl }, "update", state);
        await this.follow(now.id);
      } else {
        this.markUnresolved(now.id);
      }
    }
    this.setup.events.persist();
    for (const c of this.list) {
      if (c.live) report.open += 1;
      if (c.unresolved) report.unresolved += 1;
    }
    return report;
  }

  /**
   * A lost buy adopts at most one open contract that no owner knows and that matches it (market,
   * side, stake, bought after it). A buy stays lost while a candidate could not be read, or while
   * another owner's buy of the same terms waits for its answer (the contract may be that one's); it
   * is dropped once every candidate was read and none matched.
   */
  private async adoptLostBuys(open: ReadonlySet<string>): Promise<number> {
    let adopted = 0;
    for (const buy of this.buys.filter((b) => !b.inFlight)) {
      const outcome = await this.adoptOne(buy, open);
      if (outcome === "gone") return adopted;
      if (outcome === "undecided") continue;
      this.buys = this.buys.filter((b) => b !== buy);
      if (outcome === "adopted") adopted += 1;
    }
    this.setup.events.persist();
    return adopted;
  }

  private async adoptOne(buy: LostBuy, open: ReadonlySet<string>): Promise<"adopted" | "none" | "undecided" | "gone"> {
    if (this.book.buyInFlight(buy, this)) return "undecided";
    const like: RunningSessionRecord = {
      symbolLabel: this.setup.label(buy.symbolCode),
      side: buy.side,
      stake: buy.stake,
      multiplier: 0,
      currency: "",
      count: 1,
      tp: 0,
      sl: 0,
      target: 0,
      limit: 0,
      startedAt: buy.since,
      contractIds: this.list.filter((c) => c.symbolCode === buy.symbolCode).map((c) => c.id),
    };
    let unreadable = false;
    for (const id of open) {
      if (this.book.knownIds().has(id)) continue;
      const state = await this.setup.engine.fetchFinalContractState(id).catch(() => null);
      // Closed, or another account came into use meanwhile: that portfolio is not this login's.
      if (this.closed || !this.onOwnLogin()) return "gone";
      if (!state) {
        unreadable = true;
        continue;
      }
      // Another owner may have taken it meanwhile.
      if (this.book.knownIds().has(id) || !isLostBuyOf(state, like, buy.symbolCode, like.symbolLabel)) continue;
      const bought = numberOr(state.purchase_time ?? state.date_start, 0);
      const entry = numberOr(state.entry_spot ?? state.entry_tick, 0);
      this.list = [
        ...this.list,
        this.openContract(id, buy, {
          pl: profitOf(state),
          entryPrice: entry > 0 ? entry : null,
          openTime: bought > 0 ? bought * 1000 : buy.since,
        }),
      ];
      // Followed first: what the owner does on adopting it (a sell) is then heard.
      await this.follow(id);
      const now = this.contract(id);
      if (now) this.setup.events.changed(now, "adopted", state);
      return "adopted";
    }
    return unreadable ? "undecided" : "none";
  }

  /** A contract just opened (bought, or adopted from a lost buy): live, its figures not final. */
  private openContract(
    id: string,
    terms: Pick<BookContract, "symbolCode" | "side" | "stake">,
    fields: Partial<BookContract>,
  ): BookContract {
    return {
      id,
      owner: this.id,
      loginId: this.setup.loginId,
      symbolCode: terms.symbolCode,
      side: terms.side,
      stake: terms.stake,
      pl: 0,
      live: true,
      final: false,
      unresolved: false,
      entryPrice: null,
      tpPrice: null,
      slPrice: null,
      openTime: null,
      exitPrice: null,
      ...fields,
    };
  }

  private markUnresolved(id: string): void {
    this.change(id, { live: false, unresolved: true }, null, null);
    this.releaseStream(id);
    this.retry(`resolve:${id}`, () => void this.resolve(id));
  }

  /** Reads an unresolved contract's sold state again until the broker gives it. */
  private async resolve(id: string): Promise<void> {
    const contract = this.contract(id);
    if (!contract?.unresolved || this.closed) return;
    if (!this.onOwnLogin()) {
      this.retry(`resolve:${id}`, () => void this.resolve(id));
      return;
    }
    const state = await this.setup.engine.fetchFinalContractState(id).catch(() => null);
    const now = this.contract(id);
    if (!now?.unresolved || this.closed) return;
    if (state && isSold(state)) this.finalise(now, state, "found-closed");
    else if (state) {
      this.change(id, { live: true, unresolved: false, pl: profitOf(state) }, "update", state);
      await this.follow(id);
    } else this.retry(`resolve:${id}`, () => void this.resolve(id));
  }

  // ---- ending ----

  /** Stops every stream and retry; the contracts stay known (their record waits for their login). */
  release(): void {
    for (const id of [...this.streams.keys()]) this.releaseStream(id);
    for (const handle of this.timers.values()) this.book.deps.timers.clearTimeout(handle);
    this.timers.clear();
    this.attempts.clear();
  }

  /** Releases everything and leaves the book. */
  close(): void {
    this.release();
    this.closed = true;
    this.book.forget(this);
  }

  private releaseStream(id: string): void {
    const release = this.streams.get(id);
    this.streams.delete(id);
    release?.();
  }

  private retry(key: string, run: () => void): void {
    if (this.closed || this.timers.has(key)) return;
    const attempt = this.attempts.get(key) ?? 0;
    this.attempts.set(key, attempt + 1);
    const handle = this.book.deps.timers.setTimeout(() => {
      this.timers.delete(key);
      run();
    }, backoff(attempt));
    this.timers.set(key, handle);
  }

  private cancelTimer(key: string): void {
    const handle = this.timers.get(key);
    if (handle !== undefined) this.book.deps.timers.clearTimeout(handle);
    this.timers.delete(key);
  }

  private clearTimer(key: string): void {
    const handle = this.timers.get(key);
    if (handle !== undefined) this.book.deps.timers.clearTimeout(handle);
    this.timers.delete(key);
    this.attempts.delete(key);
  }

  private now(): number {
    return this.book.deps.timers.now();
  }
}
