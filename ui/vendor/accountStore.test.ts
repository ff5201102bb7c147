import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthAnswer } from "./apiTypes";
import { USER_KEY } from "./accountStorage";
import { AccountStore, type AccountApi } from "./accountStore";
import { activeStatus, TEST_ADMIN, TEST_USER } from "./accountFakeServer";
import { getJwt, setJwt } from "./jwt";

// The store on its own, for what the provider's tests cannot reach: the start/stop life cycle a
// remount (strict mode) goes through, the subscription contract useSyncExternalStore relies on,
// and the refusals.

function fakeApi(overrides: Partial<AccountApi> = {}) {
  const api = {
    login: vi.fn(async (): Promise<AuthAnswer | null> => ({ token: "jwt-user", user: TEST_USER })),
    register: vi.fn(async (): Promise<AuthAnswer | null> => ({ token: "jwt-new", user: TEST_USER })),
    accountStatus: vi.fn(async () => activeStatus()),
    metaVersion: vi.fn(async () => ({ config_version: 1 })),
    broadcastDismiss: vi.fn(async () => ({ ok: true })),
    dashboardFavoriteSymbol: vi.fn(async () => ({ ok: true })),
    authRefresh: vi.fn(async (): Promise<AuthAnswer | null> => ({ token: "jwt-renewed", user: TEST_ADMIN })),
    authLogout: vi.fn(async () => ({ ok: true })),
    adminUserImpersonateEnd: vi.fn(async () => ({ ok: true })),
  };
  return Object.assign(api, overrides) as typeof api & AccountApi;
}

function signedInAs(user = TEST_USER, jwt = "jwt-user"): void {
  setJwt(jwt);
  localStorage.setItem(USER_KEY, JSON.stringify(user));
}

const settle = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("account store life cycle", () => {
  it("does nothing before start: no restore, no poll, not ready", async () => {
    signedInAs();
    const api = fakeApi();
    const store = new AccountStore(api, new EventTarget());
    await settle(60 * 60_000);
    expect(store.getSnapshot().ready).toBe(false);
    expect(api.accountStatus).not.toHaveBeenCalled();
    expect(api.metaVersion).not.toHaveBeenCalled();
  });

  it("restores once across a stop and a second start, and polls again after the second start", async () => {
    signedInAs();
    const api = fakeApi();
    const store = new AccountStore(api, new EventTarget());
    const stop = store.start();
    stop();
    store.start();
    await settle();
    expect(store.getSnapshot().ready).toBe(true);
    // One start-up refresh, and one more for the first version seen (1 > 0).
    expect(api.accountStatus).toHaveBeenCalledTimes(2);
    const polls = api.metaVersion.mock.calls.length;
    await settle(60_000);
    expect(api.metaVersion).toHaveBeenCalledTimes(polls + 1);
  });

  it("stops the timers and the focus refresh when stopped while signed in", async () => {
    signedInAs();
    const api = fakeApi();
    const focus = new EventTarget();
    const store = new AccountStore(api, focus);
    const stop = store.start();
    await settle();
    stop();
    const statusCalls = api.accountStatus.mock.calls.length;
    const polls = api.metaVersion.mock.calls.length;
    focus.dispatchEvent(new Event("focus"));
    await settle(60 * 60_000);
    expect(api.accountStatus).toHaveBeenCalledTimes(statusCalls);
    expect(api.metaVersion).toHaveBeenCalledTimes(polls);
  });

  it("starts polling when someone signs in after the start", async () => {
    const api = fakeApi();
    const store = new AccountStore(api, new EventTarget());
    store.start();
    await settle();
    expect(api.metaVersion).not.toHaveBeenCalled();
    await store.login("ada@example.com", "pw");
    await settle();
    expect(api.metaVersion).toHaveBeenCalledTimes(1);
  });
});

describe("the operator's token", () => {
  const HALF_HOUR = 30 * 60_000;

  it("is renewed at start and every half hour while the console is in use; a user's never is", async () => {
    signedInAs(TEST_ADMIN, "jwt-admin");
    const api = fakeApi();
    const store = new AccountStore(api, new EventTarget());
    store.start();
    await settle();
    expect(api.authRefresh).toHaveBeenCalledTimes(1);
    expect(getJwt()).toBe("jwt-renewed");
    await settle(HALF_HOUR);
    expect(api.authRefresh).toHaveBeenCalledTimes(2);

    store.logout();
    signedInAs(TEST_USER, "jwt-user");
    const userApi = fakeApi();
    new AccountStore(userApi, new EventTarget()).start();
    await settle(2 * HALF_HOUR);
    expect(userApi.authRefresh).not.toHaveBeenCalled();
    expect(getJwt()).toBe("jwt-user");
  });

  it.each([
    ["a failed renewal", () => Promise.reject(new Error("offline"))],
    ["an answer without a token", () => Promise.resolve({ token: "", user: TEST_ADMIN } as AuthAnswer)],
  ])("keeps the token it has after %s", async (_name, answer) => {
    signedInAs(TEST_ADMIN, "jwt-admin");
    const store = new AccountStore(fakeApi({ authRefresh: vi.fn(answer) }), new EventTarget());
    store.start();
    await settle();
    expect(getJwt()).toBe("jwt-admin");
  });

  it("is not replaced by a renewal answered after the operator signed out", async () => {
    signedInAs(TEST_ADMIN, "jwt-admin");
    let answer: (a: AuthAnswer) => void = () => {};
    const api = fakeApi({ authRefresh: vi.fn(() => new Promise<AuthAnswer>((resolve) => (answer = resolve))) });
    const store = new AccountStore(api, new EventTarget());
    store.start();
    await settle();
    store.logout();
    answer({ token: "jwt-late", user: TEST_ADMIN });
    await settle();
    expect(getJwt()).toBeNull();
  });

  it("is not renewed while the operator views as a user", async () => {
    signedInAs(TEST_ADMIN, "jwt-admin");
    const api = fakeApi();
    const store = new AccountStore(api, new EventTarget());
    store.start();
    await settle();
    store.startImpersonating(TEST_USER, "jwt-viewed", null);
    const renewals = api.authRefresh.mock.calls.length;
    await settle(HALF_HOUR);
    expect(api.authRefresh).toHaveBeenCalledTimes(renewals);
    expect(getJwt()).toBe("jwt-viewed");
  });
});

describe("account store subscription", () => {
  it("keeps the snapshot while nothing changes, replaces it on a change, and stops notifying after unsubscribe", () => {
    signedInAs();
    const store = new AccountStore(fakeApi(), new EventTarget());
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    const first = store.getSnapshot();
    expect(store.getSnapshot()).toBe(first);

    store.logout();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot()).not.toBe(first);
    expect(store.getSnapshot().user).toBeNull();

    unsubscribe();
    store.stopImpersonating();
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("account store refusals", () => {
  it.each<[string, AuthAnswer | null]>([
    ["no answer", null],
    ["no token", { token: "", user: TEST_USER } as AuthAnswer],
    ["no user", { token: "jwt-user", user: { name: "x" } } as unknown as AuthAnswer],
  ])("a sign-in answer with %s is refused and signs nobody in", async (_name, answer) => {
    const store = new AccountStore(fakeApi({ login: vi.fn(async () => answer) }), new EventTarget());
    await expect(store.login("ada@example.com", "pw")).rejects.toThrow("The server sent no account");
    expect(store.getSnapshot().user).toBeNull();
    expect(getJwt()).toBeNull();
  });

  it("refuses to view as a user while nobody is signed in", () => {
    const store = new AccountStore(fakeApi(), new EventTarget());
    expect(() => store.startImpersonating(TEST_ADMIN, "jwt-viewed", null)).toThrow(
      "Only a signed-in operator can view as a user",
    );
    expect(store.getSnapshot().impersonating).toBeNull();
    expect(getJwt()).toBeNull();
  });
});
