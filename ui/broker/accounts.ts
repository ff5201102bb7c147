// Pure rules of the broker session: account list entries, the active account, opening balances,
// and how a failed restore is classified and retried.

import type { AccountListEntry, AuthRecord, BalanceEntry } from "./sessionTypes";
import { ApiError } from "../vendor/apiError";
import type { SimAccount } from "../vendor/apiTypes";
import type { BrokerAccount } from "./brokerRest";
import { DerivApiError } from "./derivApiError";

/**
 * Vendor-server refusals of the broker link that end a stored session. An unverified link is one
 * of them: the same stored tokens would be refused again at every retry.
 */
export const BINDING_ERROR_CODES: readonly string[] = [
  "deriv_account_mismatch",
  "deriv_already_bound",
  "deriv_attempts_exhausted",
  "deriv_account_unverified",
];

export const LINK_UNVERIFIED_MESSAGE =
  "Deriv did not confirm these trading accounts for this sign-in. Please sign in with Deriv again.";
export const LINK_BROKER_UNREACHABLE_MESSAGE =
  "Varnel could not check your Deriv account with Deriv just now. Please try again in a moment.";

/**
 * The link refusals whose server text is not meant for traders get the client's own words; the
 * code and status stay, so a restore still classifies them.
 */
export function plainLinkError(error: unknown): unknown {
  if (!(error instanceof ApiError)) return error;
  const message =
    error.code === "deriv_account_unverified"
      ? LINK_UNVERIFIED_MESSAGE
      : error.status === 502
        ? LINK_BROKER_UNREACHABLE_MESSAGE
        : null;
  return message === null ? error : new ApiError(message, error.code, error.status, error.data);
}

export const NO_ACCOUNTS_MESSAGE = "No trading accounts found on this Deriv login";
export const RESTORE_RETRY_MAX_MS = 30_000;

export const isDemoAccount = (a: BrokerAccount): boolean => a.account_type === "demo";

export function toAccountList(accounts: readonly BrokerAccount[]): AccountListEntry[] {
  return accounts.map((a) => ({ loginid: a.account_id, is_virtual: isDemoAccount(a), currency: a.currency }));
}

export function toNumber(value: unknown): number {
  return typeof value === "number" ? value : Number(value);
}

/** The first real account, else the first account. */
export function chooseActiveAccount(accounts: readonly BrokerAccount[]): BrokerAccount | undefined {
  return accounts.find((a) => !isDemoAccount(a)) ?? accounts[0];
}

export function balancesFromAccounts(accounts: readonly BrokerAccount[]): Record<string, BalanceEntry> {
  const map: Record<string, BalanceEntry> = {};
  for (const a of accounts)
    map[a.account_id] = { balance: toNumber(a.balance), currency: a.currency, is_virtual: isDemoAccount(a) };
  return map;
}

export function authForAccounts(accounts: readonly BrokerAccount[]): AuthRecord {
  const active = chooseActiveAccount(accounts);
  if (active === undefined) throw new Error(NO_ACCOUNTS_MESSAGE);
  return { loginid: active.account_id, is_virtual: isDemoAccount(active), account_list: toAccountList(accounts) };
}

/** The figures the vendor server keeps of the link; none without a real account. */
export function syncFigures(
  accounts: readonly BrokerAccount[],
): { loginid: string; realBalance: number; realCurrency: string; demoBalance: number | null } | null {
  const real = accounts.find((a) => !isDemoAccount(a));
  if (real === undefined) return null;
  const demo = accounts.find(isDemoAccount);
  return {
    loginid: real.account_id,
    realBalance: toNumber(real.balance),
    realCurrency: real.currency,
    demoBalance: demo === undefined ? null : toNumber(demo.balance),
  };
}

export function demoSession(sim: SimAccount): { auth: AuthRecord; balances: Record<string, BalanceEntry> } {
  return {
    auth: {
      loginid: sim.demo_loginid,
      is_virtual: true,
      account_list: [
        { loginid: sim.real_loginid, is_virtual: false, currency: sim.currency },
        { loginid: sim.demo_loginid, is_virtual: true, currency: sim.currency },
      ],
    },
    balances: {
      [sim.real_loginid]: { balance: toNumber(sim.real_balance), currency: sim.currency, is_virtual: false },
      [sim.demo_loginid]: { balance: toNumber(sim.demo_balance), currency: sim.currency, is_virtual: true },
    },
  };
}

export const ACCOUNT_UNAVAILABLE_MESSAGE = "This account is not available.";

/**
 * The broker refused a one-time socket address for one account (400 or 404): that account cannot
 * be used now, which says nothing about the login's tokens.
 */
export class AccountUnavailableError extends Error {
  override readonly name = "AccountUnavailableError";
  readonly accountId: string;
  /** The HTTP status of the refusal. */
  readonly status: number;

  constructor(accountId: string, refusal: DerivApiError) {
    super(
      refusal.message.startsWith("Deriv API error")
        ? ACCOUNT_UNAVAILABLE_MESSAGE
        : `${ACCOUNT_UNAVAILABLE_MESSAGE.slice(0, -1)}: ${refusal.message}`,
      { cause: refusal },
    );
    this.accountId = accountId;
    this.status = refusal.code;
  }
}

/** An answer worth asking again later: a time-out, too many requests, a server fault. */
export const isPassingStatus = (status: number): boolean => status === 408 || status === 429 || status >= 500;

export type RestoreFailure = "binding" | "expired" | "unavailable" | "retry";

/**
 * What a failed session opening means. Only the broker refusing the tokens (401 after a refresh,
 * 403, a refused refresh grant, other 4xx) is an expired login; an account it will not open is
 * "unavailable"; passing faults and anything else are tried again.
 */
export function classifyRestoreFailure(error: unknown): RestoreFailure {
  if (error instanceof ApiError && error.code !== undefined && BINDING_ERROR_CODES.includes(error.code)) return "binding";
  if (error instanceof AccountUnavailableError) return "unavailable";
  if (error instanceof DerivApiError && error.code >= 400 && error.code <= 499 && !isPassingStatus(error.code)) return "expired";
  return "retry";
}

/** 1 s, 2 s, 4 s … capped at 30 s; `retries` is the number of retries so far. */
export function restoreRetryDelay(retries: number): number {
  return Math.min(1000 * 2 ** retries, RESTORE_RETRY_MAX_MS);
}

export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "object" && error !== null) {
    const message = (error as Record<string, unknown>).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}
