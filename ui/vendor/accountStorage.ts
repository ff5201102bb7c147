// What the account context keeps in the web view's storage: the user record and the last account
// status in local storage. Nothing of a viewing as another user is stored.
import type { AccountStatus, User } from "./apiTypes";
import { isRecord } from "../broker/brokerError";

export const USER_KEY = "varnel_user";
export const STATUS_KEY = "varnel_account_status";

function readJson(storage: Storage, key: string): unknown {
  try {
    return JSON.parse(storage.getItem(key) ?? "null");
  } catch {
    return null;
  }
}

/** A user record, or null when the value is not one (missing, corrupt, or lacking id or role). */
export function asUser(value: unknown): User | null {
  if (!isRecord(value) || typeof value.id !== "number" || typeof value.role !== "string") return null;
  return value as unknown as User;
}

export function asStatus(value: unknown): AccountStatus | null {
  return isRecord(value) ? (value as unknown as AccountStatus) : null;
}

export function loadUser(): User | null {
  return asUser(readJson(localStorage, USER_KEY));
}

export function saveUser(user: User | null): void {
  if (user === null) localStorage.removeItem(USER_KEY);
  else localStorage.setItem(USER_KEY, JSON.stringify(user));
}

export function loadStatus(): AccountStatus | null {
  return asStatus(readJson(localStorage, STATUS_KEY));
}

export function saveStatus(status: AccountStatus | null): void {
  if (status === null) localStorage.removeItem(STATUS_KEY);
  else localStorage.setItem(STATUS_KEY, JSON.stringify(status));
}
