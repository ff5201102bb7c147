// The Varnel account as a plain store: who is signed in, their account status, sign-in and
// sign-out, the status refresh and configuration poll, the operator's short-lived token kept fresh,
// and the operator's viewing as another user. React reads it through useSyncExternalStore
// (AccountProvider); tests drive it directly.

import { ApiError } from "./apiError";
import type { AccountStatus, AuthAnswer, User } from "./apiTypes";
import { asUser, loadStatus, loadUser, saveStatus, saveUser } from "./accountStorage";
import { CONFIG_POLL_MS, OPERATOR_TOKEN_REFRESH_MS, STATUS_REFRESH_MS, type Impersonation } from "./accountModel";
import { getJwt, onViewingRefused, setJwt, setViewingToken, viewedUserId } from "./jwt";
import { serverApi, type ServerApi } from "./serverApi";

/** The account's state as screens read it. A new object after every change. */
export interface AccountSnapshot {
  user: User | null;
  accountStatus: AccountStatus | null;
  /** False until the start-up restore has fetched the stored user's status. */
  ready: boolean;
  configVersion: number;
  impersonating: Impersonation | null;
}

export type AccountApi = Pick<
  ServerApi,
  | "login"
  | "register"
  | "accountStatus"
  | "metaVersion"
  | "broadcastDismiss"
  | "dashboardFavoriteSymbol"
  | "authRefresh"
  | "authLogout"
  | "adminUserImpersonateEnd"
>;

/** Where the store listens for window focus; the window unless a test gives its own. */
export type FocusSource = Pick<Window, "addEventListener" | "removeEventListener">;

export class AccountStore {
  private snapshot: AccountSnapshot;
  private readonly listeners = new Set<() => void>();
  private restoreStarted = false;
  private running = false;
  /** Stops the status refresh and the configuration poll; null while they are not running. */
  private stopPolling: (() => void) | null = null;

  constructor(
    private readonly api: AccountApi = serverApi,
    private readonly focus: FocusSource = window,
  ) {
    this.snapshot = {
      user: getJwt() === null ? null : loadUser(),
      accountStatus: loadStatus(),
      ready: false,
      configVersion: 0,
      // Viewing as a user never outlives the window: every start is the stored user's own session.
      impersonating: null,
    };
    setViewingToken(null);
    // The viewing token lasts minutes; when the server refuses it the operator is back in the console.
    onViewingRefused(() => this.endViewing());
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): AccountSnapshot => this.snapshot;

  /**
   * Runs the start-up restore (once per store) and, while someone is signed in, the status refresh
   * and configuration poll. Returns the stop; starting again after a stop resumes the polling.
   */
  readonly start = (): (() => void) => {
    this.running = true;
    if (!this.restoreStarted) {
      this.restoreStarted = true;
      void (async () => {
        if (this.snapshot.user !== null) await this.refreshAccountStatus();
        this.update({ ready: true });
      })();
    }
    this.syncPolling();
    return () => {
      this.running = false;
      this.syncPolling();
    };
  };

  readonly logout = (): void => {
    // An operator's sign-out ends the operator's sessions on the server too (and every viewing token
    // they hold), so a copied token is worth nothing afterwards. Users keep their other devices.
    const operator = this.snapshot.impersonating?.adminUser ?? this.snapshot.user;
    setViewingToken(null);
    if (operator?.role === "admin" && getJwt() !== null) void this.api.authLogout().catch(() => {});
    setJwt(null);
    saveUser(null);
    saveStatus(null);
    this.update({ user: null, accountStatus: null, impersonating: null });
  };

  readonly refreshAccountStatus = async (): Promise<void> => {
    const jwt = getJwt();
    if (jwt === null) return;
    const viewing = this.snapshot.impersonating;
    // An answer for a token that is no longer the one in use (signed out, another user signed in,
    // a viewing begun or ended meanwhile) belongs to nobody on screen and is dropped.
    const stillCurrent = () => getJwt() === jwt && this.snapshot.impersonating === viewing;
    try {
      const status = await this.api.accountStatus();
      if (status !== null && stillCurrent()) {
        this.applyUser(asUser(status.user));
        this.applyStatus(status);
      }
    } catch (error) {
      // A refused viewing token has already ended the viewing (the request layer reports it).
      if (error instanceof ApiError && error.status === 401 && stillCurrent() && viewing === null) this.logout();
    }
  };

  readonly login = async (email: string, password: string): Promise<User> => this.signIn(await this.api.login(email, password));

  readonly register = async (email: string, firstName: string, lastName: string, password: string): Promise<User> =>
    this.signIn(await this.api.register(email, firstName, lastName, password));

  readonly dismissBroadcast = async (broadcastId: number): Promise<void> => {
    try {
      await this.api.broadcastDismiss(broadcastId);
    } catch {
      // Hidden locally all the same; the server shows it again at the next refresh.
    }
    const current = this.snapshot.accountStatus;
    if (current === null) return;
    this.applyStatus({ ...current, broadcasts: (current.broadcasts ?? []).filter((b) => b.id !== broadcastId) });
  };

  readonly setFavoriteSymbol = async (symbol: string): Promise<void> => {
    const current = this.snapshot.accountStatus;
    if (current !== null) this.applyStatus({ ...current, favorite_symbol: symbol });
    try {
      await this.api.dashboardFavoriteSymbol(symbol);
    } catch {
      // The local choice stands.
    }
  };

  readonly startImpersonating = (viewed: User, jwt: string, status: AccountStatus | null): void => {
    const admin = this.snapshot.user;
    if (admin === null || admin.role !== "admin" || this.snapshot.impersonating !== null) {
      throw new Error("Only a signed-in operator can view as a user");
    }
    if (!jwt) throw new Error("The server sent no viewing token");
    // The operator's own token and record stay stored; the viewed user's live in memory only.
    setViewingToken(jwt, viewed.id);
    this.update({ impersonating: { adminUser: admin }, user: viewed, accountStatus: status });
  };

  readonly stopImpersonating = (): void => this.endViewing();

  private endViewing(): void {
    const viewing = this.snapshot.impersonating;
    const viewed = viewedUserId();
    setViewingToken(null);
    if (viewing === null) return;
    // With the operator's own token again: the server ends the viewing token as well.
    if (getJwt() !== null) void this.api.adminUserImpersonateEnd(viewed).catch(() => {});
    this.update({ impersonating: null, user: viewing.adminUser, accountStatus: loadStatus() });
  }

  private async signIn(answer: AuthAnswer | null): Promise<User> {
    const signedIn = asUser(answer?.user);
    if (answer === null || !answer.token || signedIn === null) throw new Error("The server sent no account");
    setJwt(answer.token);
    saveUser(signedIn);
    // The status request leaves before the configuration poll that the new user starts.
    const refreshed = this.refreshAccountStatus();
    this.update({ user: signedIn });
    await refreshed;
    return signedIn;
  }

  /** The server's current record of the signed-in user (an operator may have changed the role). */
  private applyUser(fresh: User | null): void {
    const current = this.snapshot.user;
    if (fresh === null || current === null || fresh.id !== current.id) return;
    if (JSON.stringify(fresh) === JSON.stringify(current)) return;
    if (this.snapshot.impersonating === null) saveUser(fresh);
    this.update({ user: fresh });
  }

  private applyStatus(next: AccountStatus | null): void {
    // A viewed user's status is shown, never stored in place of the operator's.
    if (this.snapshot.impersonating === null) saveStatus(next);
    this.update({ accountStatus: next });
  }

  private update(patch: Partial<AccountSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    this.syncPolling();
    for (const listener of [...this.listeners]) listener();
  }

  /** While started and signed in: the status every 30 minutes and at every window focus, and the
   * configuration version at once and every minute, refreshing the status whenever it rises. */
  private syncPolling(): void {
    const wanted = this.running && this.snapshot.user !== null;
    if (!wanted) {
      this.stopPolling?.();
      this.stopPolling = null;
      return;
    }
    if (this.stopPolling !== null) return;
    let stopped = false;
    const refresh = () => void this.refreshAccountStatus();
    const poll = async () => {
      try {
        const answer = await this.api.metaVersion();
        const version = typeof answer?.config_version === "number" ? answer.config_version : 0;
        if (stopped || version <= this.snapshot.configVersion) return;
        this.update({ configVersion: version });
        refresh();
      } catch {
        // The next poll tries again.
      }
    };
    const statusTimer = setInterval(refresh, STATUS_REFRESH_MS);
    const pollTimer = setInterval(() => void poll(), CONFIG_POLL_MS);
    const renewTimer = setInterval(() => void this.renewOperatorToken(), OPERATOR_TOKEN_REFRESH_MS);
    this.focus.addEventListener("focus", refresh);
    this.stopPolling = () => {
      stopped = true;
      clearInterval(statusTimer);
      clearInterval(pollTimer);
      clearInterval(renewTimer);
      this.focus.removeEventListener("focus", refresh);
    };
    void poll();
    void this.renewOperatorToken();
  }

  /** Swaps an operator's stored token for a fresh one (it lasts hours); others keep theirs. */
  private async renewOperatorToken(): Promise<void> {
    const jwt = getJwt();
    const operator = this.snapshot.user;
    if (jwt === null || operator?.role !== "admin" || this.snapshot.impersonating !== null) return;
    try {
      const answer = await this.api.authRefresh();
      // Only while the same session is still the one in use (not signed out or viewing meanwhile).
      if (answer?.token && getJwt() === jwt && this.snapshot.user?.id === operator.id) setJwt(answer.token);
    } catch {
      // The next renewal tries again; a refused token signs out through the status refresh.
    }
  }
}
