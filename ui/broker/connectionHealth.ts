// Connection health: the one connection state derived from the socket, the network and the
// heartbeat, and the persistent notices shown while trading is cut off.

import type { ConnectionHealth, WsStatus } from "./sessionTypes";

export const HEARTBEAT_INTERVAL_MS = 15_000;
export const HEARTBEAT_TIMEOUT_MS = 5_000;
export const OFFLINE_TOAST_ID = "conn-offline";
export const SERVERS_UNREACHABLE_MESSAGE =
  "Can't reach Deriv's servers. Your open trades continue there and your take profit / stop loss remain active. The session target/limit will resume monitoring once reconnected.";
export const NO_INTERNET_MESSAGE =
  "No internet connection. Your open trades continue on Deriv's servers and your take profit / stop loss remain active. The session target/limit will resume monitoring when you are back online.";
export const RESTORED_MESSAGE = "Connection restored - syncing your trades...";

export function connectionStateOf(wsStatus: WsStatus, browserOnline: boolean, heartbeatOk: boolean): ConnectionHealth {
  if (wsStatus !== "connected" || !browserOnline) return "offline";
  return heartbeatOk ? "online" : "degraded";
}

export interface NoticeInput {
  state: ConnectionHealth;
  previous: ConnectionHealth;
  browserOnline: boolean;
  hasSession: boolean;
  hasEverConnected: boolean;
  offlineShown: boolean;
  /** A deliberate account switch is replacing the socket: that gap is no lost connection. */
  switching?: boolean;
}

export type NoticeAction = { kind: "show-offline"; message: string } | { kind: "dismiss-offline" } | { kind: "restored" };

/** The notices for one evaluation, and whether the offline notice counts as shown afterwards. */
export function noticeActions(input: NoticeInput): { actions: NoticeAction[]; offlineShown: boolean } {
  const { state, previous, browserOnline, hasSession, hasEverConnected } = input;
  if (state === "offline") {
    if (!hasSession || !hasEverConnected || input.switching === true) return { actions: [], offlineShown: input.offlineShown };
    return {
      actions: [{ kind: "show-offline", message: browserOnline ? SERVERS_UNREACHABLE_MESSAGE : NO_INTERNET_MESSAGE }],
      offlineShown: true,
    };
  }
  if (state === "online" && previous !== "online") {
    const actions: NoticeAction[] = [{ kind: "dismiss-offline" }];
    if (input.offlineShown) actions.push({ kind: "restored" });
    return { actions, offlineShown: false };
  }
  return { actions: [], offlineShown: input.offlineShown };
}

/**
 * Follows a deliberate account switch from its start until its new socket settles. A socket that
 * closes meanwhile ends the switch at once: that is a real loss and gets the usual notice.
 */
export class AccountSwitchWatch {
  private stage: "idle" | "requesting" | "opening" = "idle";

  get active(): boolean {
    return this.stage !== "idle";
  }

  begin(): void {
    this.stage = "requesting";
  }

  /** Fed every socket status before the notices are evaluated. */
  onStatus(status: WsStatus): void {
    if (this.stage === "idle") return;
    if (status === "connecting") this.stage = "opening";
    else if (status === "disconnected" || this.stage === "opening") this.stage = "idle";
  }

  /** The switch call returned; one that never replaced the socket is over. */
  end(): void {
    if (this.stage === "requesting") this.stage = "idle";
  }
}

export interface PingSocket {
  readonly status: WsStatus;
  send(request: Readonly<Record<string, unknown>>): Promise<unknown>;
}

/**
 * One heartbeat: a ping raced against the answer limit. Resolves with the new heartbeat result,
 * or null while the socket is not connected (the result then keeps its last value).
 */
export async function heartbeat(socket: PingSocket, timeoutMs: number = HEARTBEAT_TIMEOUT_MS): Promise<boolean | null> {
  if (socket.status !== "connected") return null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("heartbeat timeout")), timeoutMs);
  });
  try {
    await Promise.race([socket.send({ ping: 1 }), timeout]);
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
