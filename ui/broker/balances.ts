// Account balances: the live balance stream over the broker socket, its watchdog, and single
// refreshes. Every update is applied to the latest map through `update`.

import type { BalanceEntry, Balances, WsStatus } from "./sessionTypes";
import type { BrokerListener, BrokerMessage, BrokerRequest, Release } from "./types";
import { isRecord } from "./brokerError";

export const BALANCE_WATCHDOG_MS = 15_000;
export const BALANCE_STALE_MS = 60_000;

type BalanceMap = Record<string, BalanceEntry>;

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** Applies one balance message: `accounts` replaces entries whole, `loginid` updates one. */
export function applyBalanceMessage(map: Balances, message: BrokerMessage): Balances {
  const body = message.balance;
  if (!isRecord(body)) return map;
  if (isRecord(body.accounts)) {
    const next: BalanceMap = { ...map };
    for (const [loginId, entry] of Object.entries(body.accounts)) {
      if (!isRecord(entry)) continue;
      next[loginId] = { balance: Number(entry.balance), currency: text(entry.currency), is_virtual: Boolean(entry.demo_account) };
    }
    return next;
  }
  if (typeof body.loginid === "string") return withBalance(map, body.loginid, body.balance, body.currency);
  return map;
}

/** Updates `balance` and `currency` of one entry, keeping its other fields. */
export function withBalance(map: Balances, loginId: string, balance: unknown, currency: unknown): Balances {
  const before = map[loginId];
  return {
    ...map,
    [loginId]: {
      ...before,
      balance: Number(balance),
      currency: typeof currency === "string" ? currency : (before?.currency ?? ""),
    },
  };
}

/** Sets a known balance directly; null leaves the map as it is. */
export function withBalanceValue(map: Balances, loginId: string, value: number | string | null): Balances {
  if (value === null) return map;
  const before = map[loginId];
  return { ...map, [loginId]: { currency: "", ...before, balance: Number(value) } };
}

export interface BalanceSocket {
  readonly status: WsStatus;
  send(request: BrokerRequest): Promise<BrokerMessage>;
  subscribe(request: BrokerRequest, listener: BrokerListener): Promise<Release>;
}

export interface BalanceStreamDeps {
  socket: BalanceSocket;
  update(change: (map: Balances) => Balances): void;
  telemetry(event: string, details: string): Promise<unknown>;
  now?(): number;
  log?: Pick<Console, "info" | "warn">;
}

export class BalanceStream {
  private readonly deps: BalanceStreamDeps;
  private release: Release | null = null;
  private starting = false;
  private lastMessageAt = 0;

  constructor(deps: BalanceStreamDeps) {
    this.deps = deps;
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  private get log(): Pick<Console, "info" | "warn"> {
    return this.deps.log ?? console;
  }

  get running(): boolean {
    return this.release !== null;
  }

  readonly handle = (message: BrokerMessage): void => {
    if (!isRecord(message.balance)) return;
    this.lastMessageAt = this.now();
    this.deps.update((map) => applyBalanceMessage(map, message));
  };

  async start(accountCount?: number): Promise<void> {
    if (this.release !== null || this.starting) return;
    this.starting = true;
    try {
      const release = await this.deps.socket.subscribe({ balance: 1, account: "all" }, this.handle);
      this.release = release;
      this.lastMessageAt = this.now();
      this.log.info(`[Varnel] balance stream active: ${accountCount ?? "?"} accounts`);
    } catch {
      // No stream: balances stay as they were and the watchdog has nothing to watch.
    } finally {
      this.starting = false;
    }
  }

  stop(): void {
    this.release?.();
    this.release = null;
    this.lastMessageAt = 0;
  }

  /** One watchdog tick: forces a refresh of all balances when a running stream fell silent. */
  async check(): Promise<void> {
    if (this.release === null || this.deps.socket.status !== "connected") return;
    const staleMs = this.now() - this.lastMessageAt;
    if (staleMs <= BALANCE_STALE_MS) return;
    this.log.warn(`[Varnel] balance stream stale for ${Math.round(staleMs / 1000)}s - forcing a refresh`);
    void this.deps.telemetry("balance_stream_stale", JSON.stringify({ staleMs })).catch(() => {});
    try {
      this.handle(await this.deps.socket.send({ balance: 1, account: "all" }));
    } catch {
      // The next tick tries again.
    }
  }

  async refresh(loginId: string): Promise<void> {
    try {
      const answer = await this.deps.socket.send({ balance: 1 });
      const body = answer.balance;
      if (isRecord(body) && body.balance !== undefined)
        this.deps.update((map) => withBalance(map, loginId, body.balance, body.currency));
    } catch {
      // A failed refresh changes nothing.
    }
  }
}
