// The simulated execution engine for demo-role users and simulated bots: multiplier contracts priced
// from the generated market, kept in local storage while unsettled, and settled into the user's
// simulated balance on the Varnel server. It offers the same operations as the broker's engine.
import { derivWs } from "../broker/derivWs";
import type { BrokerMessage, BrokerRequest } from "../broker/types";
import { getSimLatestPrice, subscribeSimTicks } from "../market/simMarket";
import type { TickListener } from "../market/types";
import { loadUser } from "../vendor/accountStorage";
import type { SimSettleAnswer, SimSettleResult, SimWallet } from "../vendor/apiTypes";
import { getJwt, viewedUserId } from "../vendor/jwt";
import { tradingApi } from "../vendor/serverApiTrading";
import { tradeJournal } from "./journal";
import { createSimPricing, type CommissionQuote } from "./simPricing";
import { settleOfflineSessions, warnIfCounted } from "./simOffline";
import { DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE, round2 } from "./sizing";

export { DERIV_ESTIMATED_COMMISSION_PCT_OF_STAKE };
export { COMMISSION_CACHE_MS, COMMISSION_TIMEOUT_MS, LIVE_PRICE_WAIT_MS, MarketDataError } from "./simPricing";
import {
  patchStoredContracts,
  readSimSessions,
  removeStoredContracts,
  simSessionsReadable,
  updateSimSession,
  type SimCloseReason,
  type StoredSimContract,
} from "./simSessionStore";
import type {
  ContractListener,
  ContractUpdate,
  Order,
  PlacementResult,
  Release,
  Side,
  SimExecutionEngine,
  TradeJournal,
} from "./types";

/** Per symbol, the last known price is stored at most this often. */
export const PRICE_WRITE_INTERVAL_MS = 2000;
const LOGGED_EVALUATIONS = 5;

export interface SimEngineDeps {
  getLatestPrice: (symbol: string) => number | undefined;
  subscribeTicks: (symbol: string, listener: TickListener) => () => void;
  /** Sends one broker request (the commission quote). */
  sendProposal: (request: BrokerRequest) => Promise<BrokerMessage>;
  simSettle: (wallet: SimWallet, results: SimSettleResult[]) => Promise<SimSettleAnswer | null>;
  journal: TradeJournal;
  storage: () => Storage;
  now: () => number;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  log: Pick<Console, "debug" | "warn" | "error">;
  /** The signed-in vendor user's id, or null. */
  currentUserId: () => number | null;
}

export interface SimContract {
  id: string;
  symbolCode: string;
  side: Side;
  stake: number;
  multiplier: number;
  currency: string;
  entryPrice: number;
  /** 0 means none. */
  tp: number;
  sl: number;
  dollarsPerPoint: number;
  commission: number;
  commissionIsEstimate: boolean;
  profit: number;
  closed: boolean;
  closeReason: SimCloseReason | null;
  callbacks: Set<ContractListener>;
  feedUnsub: (() => void) | null;
  wallet: SimWallet;
  userId: number | null;
  openedAt: number;
  /** The price of the latest evaluation. */
  lastPrice: number;
  evaluations: number;
  /** Its entry reached storage: should it vanish from there, another run has settled it. */
  stored: boolean;
}

const isPrice = (p: unknown): p is number => typeof p === "number" && Number.isFinite(p) && p > 0;

let idCounter = 0;

/** Time in milliseconds modulo 10^9, then a process-wide counter modulo 1000 in 3 digits. */
function nextContractId(now: number): string {
  idCounter += 1;
  return `${Math.floor(now) % 1_000_000_000}${String(idCounter % 1000).padStart(3, "0")}`;
}

/**
 * Profit at price P, clamped as the contract closes: take profit, else stop loss, else the stake.
 * A loss never exceeds the stake, so a stop loss larger than the stake gives way to the stake cap.
 */
export function evaluateProfit(
  terms: Pick<StoredSimContract, "side" | "stake" | "multiplier" | "entryPrice" | "commission" | "tp" | "sl">,
  price: number,
): { profit: number; reason: SimCloseReason | null } {
  const dpp = (terms.stake * terms.multiplier) / terms.entryPrice;
  const sign = terms.side === "Buy" ? 1 : -1;
  const profit = round2(dpp * (price - terms.entryPrice) * sign - terms.commission);
  if (terms.tp > 0 && profit >= terms.tp) return { profit: terms.tp, reason: "tp" };
  if (terms.sl > 0 && terms.sl <= terms.stake && profit <= -terms.sl) return { profit: -terms.sl, reason: "sl" };
  if (profit <= -terms.stake) return { profit: -terms.stake, reason: "stake_cap" };
  return { profit, reason: null };
}

function checkOrder(order: Order): void {
  const positive = (v: unknown): boolean => typeof v === "number" && Number.isFinite(v) && v > 0;
  const optional = (v: unknown): boolean =>
    v === undefined || v === null || (typeof v === "number" && Number.isFinite(v) && v >= 0);
  if (!positive(order.stake)) throw new Error(`Invalid stake: ${String(order.stake)}`);
  if (!positive(order.multiplier)) throw new Error(`Invalid multiplier: ${String(order.multiplier)}`);
  if (!optional(order.tp)) throw new Error(`Invalid take profit: ${String(order.tp)}`);
  if (!optional(order.sl)) throw new Error(`Invalid stop loss: ${String(order.sl)}`);
  // Without a wallet the server cannot settle the contract, now or at any later start.
  if (order.wallet !== "demo" && order.wallet !== "real") {
    throw new Error(`Invalid wallet: ${String(order.wallet)} (a simulated contract needs "demo" or "real")`);
  }
}

export function groupBy<T, K>(items: readonly T[], key: (item: T) => K): Map<K, T[]> {
  const groups = new Map<K, T[]>();
  for (const item of items) {
    const k = key(item);
    const group = groups.get(k);
    if (group) group.push(item);
    else groups.set(k, [item]);
  }
  return groups;
}

function defaultDeps(): SimEngineDeps {
  return {
    getLatestPrice: getSimLatestPrice,
    subscribeTicks: subscribeSimTicks,
    sendProposal: (request) => derivWs.send(request),
    simSettle: (wallet, results) => tradingApi.simSettle(wallet, results),
    journal: tradeJournal,
    storage: () => localStorage,
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    log: console,
    currentUserId: () => (getJwt() === null ? null : (viewedUserId() ?? loadUser()?.id ?? null)),
  };
}

export interface SimEngine extends SimExecutionEngine {
  /** The contracts in memory, by id (read by tests and diagnostics). */
  readonly contracts: ReadonlyMap<string, SimContract>;
  awaitLivePrice(symbol: string): Promise<number>;
  quoteCommission(order: Order): Promise<CommissionQuote>;
}

export function createSimEngine(overrides: Partial<SimEngineDeps> = {}): SimEngine {
  const deps: SimEngineDeps = { ...defaultDeps(), ...overrides };
  const { log } = deps;
  const contracts = new Map<string, SimContract>();
  const lastPriceWrite = new Map<string, number>();
  /** Ids whose settlement request is on its way. */
  const settling = new Set<string>();
  let reconciling: Promise<{ closedCount: number; closedPl: number } | null> | null = null;
  const { awaitLivePrice, quoteCommission } = createSimPricing(deps);
  const checkCounted = (answer: SimSettleAnswer | null, sent: number): void => warnIfCounted(log, answer, sent);

  /** Storage writes never fail an operation: the contract lives on in memory. */
  function store(what: string, write: (storage: Storage) => void): boolean {
    try {
      write(deps.storage());
      return true;
    } catch (error) {
      log.error(`[simEngine] could not store ${what}`, error);
      return false;
    }
  }

  function notify(c: SimContract, isSold: boolean): void {
    const update: ContractUpdate = { contract_id: c.id, profit: c.profit, is_sold: isSold };
    for (const listener of [...c.callbacks]) {
      // One failing listener must not keep the others (or other contracts on this tick) from hearing.
      try {
        listener(update);
      } catch (error) {
        log.error("[simEngine] a contract listener failed", error);
      }
    }
  }

  function close(c: SimContract, reason: SimCloseReason, profit: number): void {
    c.profit = profit;
    c.closed = true;
    c.closeReason = reason;
    // Stored before anyone hears of it: a later start settles at this profit, not a later price.
    store("a closed contract", (s) =>
      patchStoredContracts(s, c.symbolCode, new Set([c.id]), {
        closedProfit: profit,
        closeReason: reason,
        closedPrice: c.lastPrice,
      }),
    );
    notify(c, true);
  }

  function evaluate(c: SimContract, price: number): void {
    if (!isPrice(price)) return;
    const { profit, reason } = evaluateProfit(c, price);
    c.lastPrice = price;
    if (c.evaluations < LOGGED_EVALUATIONS) {
      c.evaluations += 1;
      log.debug("[simEngine][EVAL]", {
        contractId: c.id,
        price,
        entryPrice: c.entryPrice,
        dollarsPerPoint: c.dollarsPerPoint,
        commission: c.commission,
        side: c.side,
        tp: c.tp,
        sl: c.sl,
        stake: c.stake,
        profit,
        closeReason: reason,
      });
    }
    if (reason) close(c, reason, profit);
    else {
      c.profit = profit;
      notify(c, false);
    }
  }

  function offerPrice(symbol: string, price: number): void {
    if (!isPrice(price)) return;
    const now = deps.now();
    const last = lastPriceWrite.get(symbol);
    if (last !== undefined && now - last < PRICE_WRITE_INTERVAL_MS) return;
    let wrote = false;
    store("the last known price", (s) =>
      updateSimSession(s, symbol, (record) => {
        if (!record) return undefined;
        wrote = true;
        return { ...record, lastKnownPrice: price, lastKnownPriceAt: now };
      }),
    );
    if (wrote) lastPriceWrite.set(symbol, now);
  }

  function storedEntry(c: SimContract): StoredSimContract {
    const entry: StoredSimContract = {
      id: c.id,
      side: c.side,
      stake: c.stake,
      multiplier: c.multiplier,
      entryPrice: c.entryPrice,
      commission: c.commission,
      tp: c.tp,
      sl: c.sl,
      userId: c.userId,
      wallet: c.wallet,
      openedAt: c.openedAt,
    };
    if (c.closed && c.closeReason) {
      entry.closedProfit = c.profit;
      entry.closeReason = c.closeReason;
      entry.closedPrice = c.lastPrice;
    }
    return entry;
  }

  async function placeMultiplierContract(order: Order): Promise<PlacementResult> {
    checkOrder(order);
    const [entryPrice, quote] = await Promise.all([awaitLivePrice(order.symbolCode), quoteCommission(order)]);
    const now = deps.now();
    const id = nextContractId(now);
    const dpp = (order.stake * order.multiplier) / entryPrice;
    const tp = order.tp ?? 0;
    const sl = order.sl ?? 0;
    const wallet = order.wallet as SimWallet;
    log.debug("[simEngine][PLACE]", {
      symbol: order.symbolCode,
      side: order.side,
      entryPrice,
      dollarsPerPoint: dpp,
      commission: quote.commission,
      commissionIsEstimate: quote.estimate,
      stake: order.stake,
      multiplier: order.multiplier,
      tp,
      sl,
    });
    const c: SimContract = {
      id,
      symbolCode: order.symbolCode,
      side: order.side,
      stake: order.stake,
      multiplier: order.multiplier,
      currency: order.currency,
      entryPrice,
      tp,
      sl,
      dollarsPerPoint: dpp,
      commission: quote.commission,
      commissionIsEstimate: quote.estimate,
      profit: 0,
      closed: false,
      closeReason: null,
      callbacks: new Set(),
      feedUnsub: null,
      wallet,
      userId: deps.currentUserId(),
      openedAt: now,
      lastPrice: entryPrice,
      evaluations: 0,
      stored: false,
    };
    contracts.set(id, c);
    c.feedUnsub = deps.subscribeTicks(order.symbolCode, (price) => {
      if (!c.closed) evaluate(c, price);
      offerPrice(order.symbolCode, price);
    });
    c.stored = store("a new contract", (s) =>
      updateSimSession(s, order.symbolCode, (record) => ({
        wallet,
        contracts: [...(record?.contracts ?? []), storedEntry(c)],
        lastKnownPrice: entryPrice,
        lastKnownPriceAt: now,
      })),
    );
    const sign = order.side === "Buy" ? 1 : -1;
    return {
      contractId: id,
      entryPrice,
      tpPrice: tp > 0 ? entryPrice + (sign * (tp + quote.commission)) / dpp : null,
      slPrice: sl > 0 ? entryPrice - (sign * (sl - quote.commission)) / dpp : null,
      balanceAfter: null,
    };
  }

  /** Releases the contracts' ticks, forgets them and removes their stored entries. */
  function forget(settled: readonly SimContract[]): void {
    for (const c of settled) {
      c.feedUnsub?.();
      c.feedUnsub = null;
      contracts.delete(c.id);
    }
    for (const [symbol, group] of groupBy(settled, (c) => c.symbolCode)) {
      store("a settlement", (s) => removeStoredContracts(s, symbol, new Set(group.map((c) => c.id))));
    }
  }

  async function settleClosedContracts(wallet: SimWallet, contractIds: readonly string[]) {
    const asked = [...new Set(contractIds)].flatMap((id) => contracts.get(id) ?? []);
    if (asked.length === 0) return null;
    const userId = deps.currentUserId();
    // Only closed contracts settle: an open one's profit is still moving, so it is left out and
    // kept. So are contracts in flight and contracts of another user signed in earlier in this page
    // (the server would credit the wrong account; their own next start settles them).
    const ready = asked.filter((c) => c.closed && !settling.has(c.id) && c.userId === userId);
    const storage = deps.storage();
    const readable = simSessionsReadable(storage);
    const stored = readSimSessions(storage);
    const toSend: SimContract[] = [];
    for (const c of ready) {
      // Stored once and gone now: another run settled it (the server would count it once anyway).
      // An unreadable value proves nothing, so then the contract is sent.
      if (readable && c.stored && !stored[c.symbolCode]?.contracts.some((e) => e.id === c.id)) forget([c]);
      else toSend.push(c);
    }
    // Each contract settles into the balance it was placed on, which is normally the caller's.
    if (toSend.some((c) => c.wallet !== wallet)) {
      log.warn(`[simEngine] settling into the wallet each contract was placed on, not "${wallet}"`);
    }
    let account: SimSettleAnswer["sim_account"] | null = null;
    try {
      for (const [groupWallet, group] of groupBy(toSend, (c) => c.wallet)) {
        const results = group.map((c) => ({ local_contract_id: c.id, profit: c.profit }));
        for (const c of group) settling.add(c.id);
        let answer: SimSettleAnswer | null;
        try {
          answer = await deps.simSettle(groupWallet, results);
        } finally {
          for (const c of group) settling.delete(c.id);
        }
        checkCounted(answer, results.length);
        forget(group);
        account = answer?.sim_account ?? account;
      }
    } finally {
      // The caller journals whatever it asked to settle, settled or not; a later start must not
      // journal these again.
      const kept = asked.filter((c) => contracts.has(c.id));
      for (const [symbol, group] of groupBy(kept, (c) => c.symbolCode)) {
        store("a journalled contract", (s) =>
          patchStoredContracts(s, symbol, new Set(group.map((c) => c.id)), { journaled: true }),
        );
      }
    }
    return account;
  }

  return {
    contracts,
    awaitLivePrice,
    quoteCommission,

    async previewProposal(order) {
      return { spot: await awaitLivePrice(order.symbolCode) };
    },

    placeMultiplierContract,

    async sellContract(contractId) {
      const c = contracts.get(contractId);
      if (c && !c.closed) close(c, "manual", c.profit);
      return { balanceAfter: null };
    },

    async subscribeContractUpdates(contractId, listener): Promise<Release> {
      const c = contracts.get(contractId);
      if (!c) return () => {};
      c.callbacks.add(listener);
      listener({ contract_id: c.id, profit: c.profit, is_sold: c.closed });
      return () => {
        c.callbacks.delete(listener);
      };
    },

    async fetchOpenContractIds() {
      return new Set([...contracts.values()].filter((c) => !c.closed).map((c) => c.id));
    },

    async fetchFinalContractState(contractId) {
      const c = contracts.get(contractId);
      return c ? { contract_id: c.id, profit: c.profit, is_sold: c.closed } : null;
    },

    settleClosedContracts,

    reconcileOfflineSimSessions() {
      // One run at a time: a second call (a remount) shares the first instead of settling twice.
      reconciling ??= settleOfflineSessions(deps, {
        held: (id) => contracts.has(id) || settling.has(id),
        store,
      }).finally(() => {
        reconciling = null;
      });
      return reconciling;
    },
  };
}

/** The application's one simulated engine, shared by the trade screen and the session engine. */
export const simEngine: SimEngine = createSimEngine();
