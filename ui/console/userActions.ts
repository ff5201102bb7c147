// What the user detail asks and sends: the operator's confirmations, the deletion check, and the
// simulated-account changes worked out from the inputs against what was loaded.

import type { SimAccount, UserRole } from "../vendor/apiTypes";
import type { SimAccountFields } from "../vendor/apiTypesAdmin";

export const ACTION_FAILED = "Action failed";
export const IMPERSONATE_FAILED = "Could not impersonate user";
export const EMAIL_MISMATCH = "Email did not match — deletion cancelled.";
export const SELF_HINT = "You can't suspend or change your own role.";
export const NOTHING_CHANGED = "Nothing changed — there is nothing to save.";

export const ROLE_OPTIONS: readonly { value: UserRole; label: string }[] = [
  { value: "user", label: "User" },
  { value: "admin", label: "Admin" },
  { value: "demo", label: "Demo (simulated)" },
];

export const DEMO_SIGNAL_SYMBOLS: readonly { value: string; label: string }[] = [
  { value: "BOOM500", label: "Boom 500 — Buy (upward spike)" },
  { value: "BOOM1000", label: "Boom 1000 — Buy (upward spike)" },
  { value: "CRASH500", label: "Crash 500 — Sell (downward spike)" },
  { value: "CRASH1000", label: "Crash 1000 — Sell (downward spike)" },
];

export function impersonateQuestion(email: string): string {
  return `Log in as ${email}? A purple banner will let you return to your admin session.`;
}

export function impersonateTooltip(user: { role: string; name: string }): string {
  return user.role === "admin" ? "Cannot impersonate an admin" : `View the app as ${user.name}`;
}

export function roleQuestion(email: string, role: UserRole): string {
  return `Change ${email}'s role to "${role}"?`;
}

export function operatorRightsQuestion(email: string, grant: boolean): string {
  return grant
    ? `Let ${email} demote and suspend other operators?`
    : `Stop ${email} from demoting and suspending other operators?`;
}

export function suspendQuestion(email: string, suspend: boolean): string {
  return `${suspend ? "Suspend" : "Unsuspend"} ${email}?`;
}

export function resetAttemptsQuestion(email: string): string {
  return `Reset ${email}'s reconnection attempts?`;
}

export function unbindQuestion(email: string): string {
  return `Unbind ${email}'s Deriv account?`;
}

export function deleteQuestion(email: string): string {
  return `DELETE user ${email}?\n\nAll data will be permanently erased. There is no undo.`;
}

export function deletePrompt(email: string): string {
  return `Type the user's email to confirm:\n\n${email}`;
}

/** The prompt's answer confirms only when, trimmed, it is the e-mail exactly, case included. */
export function deletionConfirmed(answer: string | null, email: string): boolean {
  return answer !== null && answer.trim() === email;
}

export function demoSignalResult(dmSent: boolean): string {
  return dmSent ? "Signal sent — Telegram DM delivered." : "Signal queued — user has no Telegram linked, no DM sent.";
}

/** The four inputs of the simulated-account card, as typed. */
export interface SimInputs {
  real_loginid: string;
  demo_loginid: string;
  real_balance: string;
  demo_balance: string;
}

export function simInputsOf(account: SimAccount | null): SimInputs {
  if (account === null) return { real_loginid: "", demo_loginid: "", real_balance: "", demo_balance: "" };
  return {
    real_loginid: account.real_loginid,
    demo_loginid: account.demo_loginid,
    real_balance: String(account.real_balance),
    demo_balance: String(account.demo_balance),
  };
}

const BALANCE_LABELS = { real_balance: "Real balance", demo_balance: "Demo balance" } as const;

// Plain decimals only: "1e3", "0x10", "Infinity" and a sign are not balances an operator types.
const DECIMAL = /^(\d+(\.\d*)?|\.\d+)$/;

export type SimSave = { kind: "send"; fields: SimAccountFields } | { kind: "unchanged" } | { kind: "invalid"; message: string };

/**
 * The members to send: only those that differ from what was loaded, so a balance the server
 * changed meanwhile (a settled trade) is not written back. Balances must be numbers of 0 or more.
 */
export function simAccountSave(loaded: SimAccount | null, inputs: SimInputs): SimSave {
  const balances = { real_balance: 0, demo_balance: 0 };
  for (const key of ["real_balance", "demo_balance"] as const) {
    const text = inputs[key].trim();
    if (!DECIMAL.test(text)) return { kind: "invalid", message: `${BALANCE_LABELS[key]} must be a number of 0 or more.` };
    balances[key] = Number(text);
  }
  const next = { real_loginid: inputs.real_loginid.trim(), demo_loginid: inputs.demo_loginid.trim(), ...balances };
  const fields: SimAccountFields = {};
  for (const key of ["real_loginid", "demo_loginid", "real_balance", "demo_balance"] as const) {
    if (loaded === null || loaded[key] !== next[key]) Object.assign(fields, { [key]: next[key] });
  }
  return Object.keys(fields).length === 0 ? { kind: "unchanged" } : { kind: "send", fields };
}

/** The first two letters of the name, upper-cased, for the avatar. */
export function initials(name: string): string {
  return name.trim().slice(0, 2).toUpperCase();
}
