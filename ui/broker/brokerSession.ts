// The broker session: turns a token set into a live session, keeps it in the secure store under
// the signed-in vendor user, restores it at start, switches accounts and ends it. Plain logic; the
// broker provider feeds it the user and receives state through `SessionView`.

import type { AuthRecord, BalanceEntry, NoticeFn, NoticeId } from "./sessionTypes";
import type { SimAccount } from "../vendor/apiTypes";
import type { BrokerAccountLink } from "../vendor/apiTypes";
import {
  AccountUnavailableError,
  NO_ACCOUNTS_MESSAGE,
  authForAccounts,
  balancesFromAccounts,
  classifyRestoreFailure,
  demoSession,
  errorMessage,
  plainLinkError,
  restoreRetryDelay,
  syncFigures,
} from "./accounts";
import { OtpRefusedError } from "./brokerError";
import type { BrokerRest } from "./brokerRest";
import { DerivApiError } from "./derivApiError";
import { TOKEN_OWNER_KEY, migrateLegacyStorage } from "./restoreSession";
import { parseTokenSet, refreshTokenOf, type TokenSet } from "./tokenSet";
import { identityKey, tokenSetKey, type TokenVault } from "./tokenVault";
import type { ConnectionStatus, OtpRefresher } from "./types";

export const SESSION_EXPIRED_TOAST_ID = "deriv-session-expired";
export const SESSION_EXPIRED_MESSAGE = "Your Deriv session expired - reconnect your account.";
export const RECONNECT_MESSAGE = "Please reconnect your Deriv account.";
export const SWITCH_FAILED_MESSAGE = "Account switch failed. Please try again.";
export const SOCKET_FAILED_MESSAGE = "Could not connect to your Deriv account. Please try again.";
/** How long a new session waits for its account socket to open before giving up. */
export const SOCKET_OPEN_TIMEOUT_MS = 15_000;

export interface SessionUser {
  id: number | string;
  role?: string;
}

export interface SessionFlags {
  reconcilePending?: boolean;
  restoring?: boolean;
  sessionExpired?: boolean;
}

/** What the session writes into the broker contexts. */
export interface SessionView {
  setAuth(auth: AuthRecord | null): void;
  setActiveLogin(loginId: string | null): void;
  setBalances(balances: Record<string, BalanceEntry>): void;
  setFlags(flags: SessionFlags): void;
  toast: NoticeFn;
  dismissToast(id: NoticeId): void;
  goToDashboard(): void;
  startBalanceStream(accountCount: number): void;
  stopBalanceStream(): void;
}

export interface SessionSocket {
  readonly status: ConnectionStatus;
  onStatus(listener: (status: ConnectionStatus) => void): () => void;
  connectOtp(url: string, options?: { otpReconnect?: OtpRefresher }): void;
  connectPublic(): void;
  logout(): void;
}

export interface SessionVendor {
  derivBind(accounts: BrokerAccountLink[], accessToken: string): Promise<unknown>;
  derivSync(
    loginid: string,
    realBalance: number | null,
    realCurrency: string | null,
    demoBalance: number | null,
  ): Promise<unknown>;
  derivDisconnect(): Promise<unknown>;
  telemetryLog(event: string, details: string): Promise<unknown>;
}

export interface SessionDeps {
  clientId: string;
  vault: TokenVault;
  rest: BrokerRest;
  socket: SessionSocket;
  vendor: SessionVendor;
  storage: Storage;
  view: SessionView;
  user(): SessionUser | null;
  simAccount(): SimAccount | null | undefined;
  schedule?(run: () => void, ms: number): () => void;
}

const defaultSchedule = (run: () => void, ms: number): (() => void) => {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
};

export class BrokerSession {
  private readonly deps: SessionDeps;
  private auth: AuthRecord | null = null;
  private current: TokenSet | null = null;
  private restoreInFlight = false;
  /**
   * The refresh grant last sent, by the refresh token it used. Refresh tokens rotate and a used one
   * that comes back withdraws the whole sign-in, so callers that meet a 401 together share one
   * refresh, and a caller still holding the used token takes its result instead of sending it again.
   */
  private refresh: { from: string; granted: Promise<TokenSet> } | null = null;
  private retries = 0;
  private cancelRetry: (() => void) | null = null;
  private disposed = false;
  /** Grows with every account socket and every close, so a refresher of an earlier socket cannot end this session. */
  private socketEpoch = 0;

  constructor(deps: SessionDeps) {
    this.deps = deps;
  }

  get currentAuth(): AuthRecord | null {
    return this.auth;
  }

  /** Ends scheduled work; the object is not used again. */
  dispose(): void {
    this.disposed = true;
    this.clearRetry();
  }

  private userId(): string | null {
    const user = this.deps.user();
    return user === null ? null : String(user.id);
  }

  private setAuth(auth: AuthRecord | null): void {
    this.auth = auth;
    this.deps.view.setAuth(auth);
    this.deps.view.setActiveLogin(auth === null ? null : auth.loginid);
    if (auth !== null) {
      // An open session supersedes any scheduled restore and any reason to reconnect.
      this.clearRetry();
      this.deps.view.setFlags({ reconcilePending: false, sessionExpired: false });
      this.deps.view.dismissToast(SESSION_EXPIRED_TOAST_ID);
    }
  }

  private clearRetry(): void {
    this.cancelRetry?.();
    this.cancelRetry = null;
  }

  noteIdentityEvent(event: string, from: string | null, to: string | null): void {
    console.info(`[Varnel] Deriv identity reconciliation: ${event}`, { from, to });
    void this.deps.vendor.telemetryLog(event, JSON.stringify({ from: from ?? null, to: to ?? null })).catch(() => {});
  }

  private async storeTokenSet(set: TokenSet): Promise<void> {
    const uid = this.userId();
    if (uid !== null) await this.deps.vault.saveSecret(tokenSetKey(uid), JSON.stringify(set));
  }

  /** Runs `call` with the access token; on a 401 refreshes once, stores the merged set and retries. */
  async withTokenRefresh<T>(set: TokenSet, call: (accessToken: string) => Promise<T>): Promise<{ result: T; set: TokenSet }> {
    try {
      return { result: await call(set.access_token), set };
    } catch (error) {
      const refreshToken = refreshTokenOf(set);
      if (!(error instanceof DerivApiError && error.code === 401) || refreshToken === null) throw error;
      const merged = await this.refreshOnce(set, refreshToken);
      return { result: await call(merged.access_token), set: merged };
    }
  }

  private async refreshOnce(set: TokenSet, refreshToken: string): Promise<TokenSet> {
    let entry = this.refresh?.from === refreshToken ? this.refresh : null;
    if (entry === null) {
      const granted = this.deps.rest.refreshTokens(refreshToken).then((fresh) => ({ ...set, ...fresh }) as TokenSet);
      const made = { from: refreshToken, granted };
      entry = made;
      this.refresh = made;
      // A refused or unanswered grant may be tried again; a granted one is remembered, its token
      // being spent, even when storing the new set fails below.
      granted.catch(() => {
        if (this.refresh === made) this.refresh = null;
      });
    }
    const merged = await entry.granted;
    await this.storeTokenSet(merged);
    // Refresh tokens are used up by the refresh, so the in-memory fallback must follow.
    if (this.current !== null) this.current = merged;
    return merged;
  }

  /** The one-time socket address of an account; a 400 or 404 means the account, not the login, is refused. */
  private otpUrl(accountId: string): (accessToken: string) => Promise<string> {
    return (accessToken) =>
      this.deps.rest.requestOtpUrl(accountId, accessToken).catch((error: unknown) => {
        if (error instanceof DerivApiError && (error.code === 400 || error.code === 404)) {
          throw new AccountUnavailableError(accountId, error);
        }
        throw error;
      });
  }

  private async loadStoredTokenSet(): Promise<TokenSet | null> {
    const uid = this.userId();
    if (uid === null) return null;
    const text = await this.deps.vault.loadSecret(tokenSetKey(uid));
    return text === null ? null : parseTokenSet(text);
  }

  async openAccountSocket(accountId: string, set: TokenSet): Promise<void> {
    const { socket } = this.deps;
    const { result: url } = await this.withTokenRefresh(set, this.otpUrl(accountId));
    const epoch = ++this.socketEpoch;
    socket.connectOtp(url, {
      otpReconnect: async () => {
        try {
          const stored = (await this.loadStoredTokenSet()) ?? { access_token: "" };
          return (await this.withTokenRefresh(stored, this.otpUrl(accountId))).result;
        } catch (error) {
          if (error instanceof AccountUnavailableError) {
            // The login stays good; only this account cannot be reached, so say so and stop trying.
            if (epoch === this.socketEpoch) this.deps.view.toast(error.message, "bad");
            throw new OtpRefusedError(error.message, error);
          }
          if (!isTokenRefusal(error)) throw error;
          // The broker no longer accepts this login: ask the user to sign in again rather than retry.
          if (epoch === this.socketEpoch) await this.endRefusedSession();
          throw new OtpRefusedError(errorMessage(error, SESSION_EXPIRED_MESSAGE), error);
        }
      },
    });
  }

  /** Resolves once the account socket is open; fails when it closes or stays shut too long. */
  private waitForSocketOpen(): Promise<void> {
    const { socket } = this.deps;
    return new Promise<void>((resolve, reject) => {
      let done = false;
      let off: (() => void) | null = null;
      const finish = (error: Error | null): void => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        queueMicrotask(() => off?.());
        if (error === null) resolve();
        else reject(error);
      };
      const timer = setTimeout(() => finish(new Error(SOCKET_FAILED_MESSAGE)), SOCKET_OPEN_TIMEOUT_MS);
      off = socket.onStatus((status) => {
        if (status === "connected") finish(null);
        else if (status === "disconnected") finish(new Error(SOCKET_FAILED_MESSAGE));
      });
    });
  }

  /**
   * The session opens only once its account socket is open: until then nothing is shown as
   * connected, and any failure reaches the caller with no socket left behind.
   */
  async connectWithTokenSet(set: TokenSet): Promise<AuthRecord> {
    const { rest, vendor, vault, view, socket, clientId } = this.deps;
    const { result: accounts, set: listed } = await this.withTokenRefresh(set, (token) => rest.listAccounts(token));
    if (accounts.length === 0) throw new Error(NO_ACCOUNTS_MESSAGE);
    const auth = authForAccounts(accounts);
    // The token that listed the accounts is the proof the server checks them with.
    await vendor.derivBind(auth.account_list, listed.access_token).catch((error: unknown) => {
      throw plainLinkError(error);
    });
    await this.storeTokenSet(listed);
    this.current = listed;
    const uid = this.userId();
    if (uid !== null) await vault.saveSecret(identityKey(uid), clientId);
    const epoch = this.socketEpoch;
    try {
      await this.openAccountSocket(auth.loginid, listed);
      await this.waitForSocketOpen();
    } catch (error) {
      // A socket of this attempt must not keep reconnecting behind the login card.
      if (this.socketEpoch !== epoch) socket.logout();
      throw error;
    }
    view.setBalances(balancesFromAccounts(accounts));
    this.setAuth(auth);
    const sync = syncFigures(accounts);
    if (sync !== null) void vendor.derivSync(sync.loginid, sync.realBalance, sync.realCurrency, sync.demoBalance).catch(() => {});
    view.startBalanceStream(accounts.length);
    return auth;
  }

  /** The broker refused the session's tokens while reconnecting: the user must sign in again. */
  private async endRefusedSession(): Promise<void> {
    const { view, clientId } = this.deps;
    const uid = this.userId();
    this.noteIdentityEvent("token_invalid", clientId, null);
    this.closeBrokerSession();
    view.setFlags({ sessionExpired: true });
    view.toast(SESSION_EXPIRED_MESSAGE, "bad", { id: SESSION_EXPIRED_TOAST_ID, persistent: true });
    if (uid !== null) await this.deleteKeys(uid);
  }

  async adoptTokenSet(source: () => Promise<TokenSet>): Promise<AuthRecord> {
    const set = await source();
    await this.storeTokenSet(set);
    this.current = set;
    this.deps.view.setFlags({ sessionExpired: false });
    try {
      return await this.connectWithTokenSet(set);
    } catch (error) {
      // Tokens the broker or the Varnel server refused would only fail again at the next start.
      const uid = this.userId();
      const kind = classifyRestoreFailure(error);
      if ((kind === "expired" || kind === "binding") && this.auth === null) {
        this.current = null;
        if (uid !== null) await this.deleteKeys(uid);
      }
      throw error;
    }
  }

  connectDemoUser(): AuthRecord | null {
    const sim = this.deps.simAccount();
    if (sim === null || sim === undefined) return null;
    const { auth, balances } = demoSession(sim);
    this.deps.view.setBalances(balances);
    this.setAuth(auth);
    this.deps.socket.connectPublic();
    return auth;
  }

  private deleteKeys(uid: string): Promise<unknown> {
    const { vault } = this.deps;
    return Promise.allSettled([vault.deleteSecret(tokenSetKey(uid)), vault.deleteSecret(identityKey(uid))]);
  }

  async restoreSession(): Promise<void> {
    if (this.restoreInFlight || this.disposed) return;
    this.restoreInFlight = true;
    try {
      await this.restoreOnce();
    } finally {
      this.restoreInFlight = false;
    }
  }

  private async restoreOnce(): Promise<void> {
    const { vault, storage, view, clientId } = this.deps;
    const user = this.deps.user();
    if (user?.role === "demo") {
      this.connectDemoUser();
      return;
    }
    if (user === null) return;
    const uid = String(user.id);
    await migrateLegacyStorage(uid, vault, storage);

    let stored: string | null;
    let identity: string;
    try {
      const owner = storage.getItem(TOKEN_OWNER_KEY);
      if (owner !== null && owner !== uid) {
        await vault.deleteSecret(tokenSetKey(owner));
        await vault.deleteSecret(identityKey(owner));
        this.noteIdentityEvent("device_owner_changed", owner, uid);
      }
      storage.setItem(TOKEN_OWNER_KEY, uid);
      stored = await vault.loadSecret(tokenSetKey(uid));
      if (stored === null) return;
      identity = (await vault.loadSecret(identityKey(uid))) ?? clientId;
    } catch {
      // The next trigger (connectivity back, a new sign-in) tries again.
      return;
    }
    if (identity !== clientId) {
      this.noteIdentityEvent("launch_mismatch", identity, clientId);
      await this.deleteKeys(uid);
      view.setFlags({ reconcilePending: true });
      return;
    }

    view.setFlags({ restoring: true });
    try {
      await this.connectWithTokenSet(parseTokenSet(stored));
      this.retries = 0;
    } catch (error) {
      await this.onRestoreFailure(error, uid, identity);
    } finally {
      view.setFlags({ restoring: false });
    }
  }

  private async onRestoreFailure(error: unknown, uid: string, identity: string): Promise<void> {
    const { view } = this.deps;
    const kind = classifyRestoreFailure(error);
    if (kind === "retry") {
      const delay = restoreRetryDelay(this.retries);
      this.retries += 1;
      this.clearRetry();
      if (!this.disposed) this.cancelRetry = (this.deps.schedule ?? defaultSchedule)(() => void this.restoreSession(), delay);
      return;
    }
    // Refused tokens or a refused link: a session half-opened before the refusal must not stay.
    if (this.auth !== null) this.closeBrokerSession();
    if (kind === "unavailable") {
      // The tokens stay: the login is good, and the next trigger or sign-in tries again.
      view.toast(errorMessage(error, RECONNECT_MESSAGE), "bad");
      return;
    }
    if (kind === "binding") {
      view.toast(errorMessage(error, RECONNECT_MESSAGE), "bad");
      await this.deleteKeys(uid);
      return;
    }
    this.noteIdentityEvent("token_invalid", identity, null);
    await this.deleteKeys(uid);
    view.setFlags({ sessionExpired: true });
    view.toast(SESSION_EXPIRED_MESSAGE, "bad", { id: SESSION_EXPIRED_TOAST_ID, persistent: true });
  }

  async switchAccount(loginId: string): Promise<void> {
    const { view } = this.deps;
    const user = this.deps.user();
    const entry = this.auth?.account_list.find((a) => a.loginid === loginId);
    if (user?.role === "demo") {
      if (this.auth !== null && entry !== undefined)
        this.setAuth({ ...this.auth, loginid: loginId, is_virtual: entry.is_virtual });
      return;
    }
    if (user === null) return;
    let set: TokenSet | null;
    try {
      set = await this.loadStoredTokenSet();
    } catch {
      set = null;
    }
    set ??= this.current;
    if (set === null) {
      view.toast(RECONNECT_MESSAGE, "bad");
      return;
    }
    if (this.auth !== null) this.setAuth({ ...this.auth, loginid: loginId, is_virtual: entry?.is_virtual ?? false });
    else view.setActiveLogin(loginId);
    try {
      await this.openAccountSocket(loginId, set);
    } catch (error) {
      view.toast(errorMessage(error, SWITCH_FAILED_MESSAGE), "bad");
    }
  }

  /** Ends the session in memory; the stored keys stay. */
  closeBrokerSession(): void {
    const { view, socket } = this.deps;
    this.clearRetry();
    this.socketEpoch++;
    view.stopBalanceStream();
    socket.logout();
    this.auth = null;
    view.setAuth(null);
    view.setActiveLogin(null);
    view.setBalances({});
    view.goToDashboard();
    this.current = null;
  }

  async logout(): Promise<void> {
    this.closeBrokerSession();
    const uid = this.userId();
    if (uid !== null) void this.deleteKeys(uid);
  }

  async disconnectDeriv(): Promise<unknown> {
    const answer = await this.deps.vendor.derivDisconnect();
    await this.logout();
    return answer;
  }
}

/**
 * A refusal of the tokens themselves, as opposed to a passing fault (no answer, a time-out, a
 * server error, too many requests), which is worth trying again, or an account the broker will not
 * open (AccountUnavailableError).
 */
export function isTokenRefusal(error: unknown): boolean {
  return error instanceof DerivApiError && classifyRestoreFailure(error) === "expired";
}
