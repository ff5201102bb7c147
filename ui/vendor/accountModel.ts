// The account context's shape and the gate's decision, kept free of React so both can be tested
// and read on their own.
import { ApiError } from "./apiError";
import type { AccountStatus, User } from "./apiTypes";

export interface Impersonation {
  /** The operator's own user record. */
  adminUser: User;
}

export interface AccountValue {
  user: User | null;
  accountStatus: AccountStatus | null;
  ready: boolean;
  configVersion: number;
  register: (email: string, firstName: string, lastName: string, password: string) => Promise<User>;
  login: (email: string, password: string) => Promise<User>;
  logout: () => void;
  refreshAccountStatus: () => Promise<void>;
  dismissBroadcast: (broadcastId: number) => Promise<void>;
  setFavoriteSymbol: (symbol: string) => Promise<void>;
  impersonating: Impersonation | null;
  startImpersonating: (user: User, jwt: string, status: AccountStatus | null) => void;
  stopImpersonating: () => void;
}

export const STATUS_REFRESH_MS = 30 * 60_000;
export const CONFIG_POLL_MS = 60_000;
/** An operator's token lasts 12 hours on the server; the console renews it at start and this often. */
export const OPERATOR_TOKEN_REFRESH_MS = 30 * 60_000;

/** Whether the terms of the signed-in user have been checked: not yet, to be accepted, or done. */
export type TermsCheck = "pending" | "needed" | "accepted";

export type GateView = "nothing" | "sign-in" | "console" | "suspended" | "terms" | "app";

export interface GateInput {
  ready: boolean;
  user: User | null;
  accountStatus: AccountStatus | null;
  impersonating: boolean;
  terms: TermsCheck;
}

/** What the window shows, decided in a fixed order. */
export function gateView({ ready, user, accountStatus, impersonating, terms }: GateInput): GateView {
  if (!ready) return "nothing";
  if (user === null) return "sign-in";
  if (user.role === "admin") return "console";
  if (accountStatus?.status === "suspended") return "suspended";
  if (!impersonating) {
    if (terms === "pending") return "nothing";
    if (terms === "needed") return "terms";
  }
  return "app";
}

/** The text a form shows for a failed call: the server's message, else the form's own. */
export function errorText(error: unknown, fallback: string): string {
  return error instanceof ApiError && error.message !== "" ? error.message : fallback;
}

/** A user's display name: the name, else the e-mail. */
export function displayName(user: Pick<User, "name" | "email"> | null | undefined): string {
  return user?.name?.trim() || user?.email || "";
}
