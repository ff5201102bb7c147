// Presence: what the heartbeat reports about this device. Pure functions; the heartbeat itself
// runs in PresenceHeartbeat.tsx.
import type { AuthRecord, Balances } from "../broker/sessionTypes";
import type { BrokerSummary, PresenceState } from "./apiTypes";

export const PRESENCE_BEAT_MS = 45_000;
export const IDLE_AFTER_MS = 5 * 60_000;

/** "active" while the window is visible or hidden for less than five minutes, then "idle". */
export function presenceState(hiddenSince: number | null, now: number): PresenceState {
  return hiddenSince !== null && now - hiddenSince >= IDLE_AFTER_MS ? "idle" : "active";
}

/**
 * The broker accounts as the server sees them: null without a session or without a real
 * account, else the first real account with its live balance and the first virtual one's.
 */
export function brokerSummary(auth: AuthRecord | null, balances: Balances): BrokerSummary | null {
  if (auth === null) return null;
  const real = auth.account_list.find((a) => !a.is_virtual);
  if (real === undefined) return null;
  const virtual = auth.account_list.find((a) => a.is_virtual);
  const realBalance = balances[real.loginid];
  const demoBalance = virtual === undefined ? undefined : balances[virtual.loginid];
  return {
    loginid: real.loginid,
    real_balance: realBalance?.balance ?? null,
    real_currency: realBalance?.currency || real.currency || null,
    demo_balance: demoBalance?.balance ?? null,
  };
}
