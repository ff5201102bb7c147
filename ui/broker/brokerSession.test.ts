import { afterEach, describe, expect, it, vi } from "vitest";
import type { AuthRecord, BalanceEntry, NoticeKind, NoticeOptions } from "./sessionTypes";
import { ApiError } from "../vendor/apiError";
import type { SimAccount } from "../vendor/apiTypes";
import type { BrokerAccount, BrokerRest } from "./brokerRest";
import {
  BrokerSession,
  SESSION_EXPIRED_MESSAGE,
  SOCKET_FAILED_MESSAGE,
  SOCKET_OPEN_TIMEOUT_MS,
  type SessionFlags,
  type SessionUser,
} from "./brokerSession";
import { ACCOUNT_UNAVAILABLE_MESSAGE, LINK_BROKER_UNREACHABLE_MESSAGE, LINK_UNVERIFIED_MESSAGE } from "./accounts";
import { OtpRefusedError } from "./brokerError";
import { DerivApiError } from "./derivApiError";
import type { ConnectionStatus } from "./types";
import { TOKEN_OWNER_KEY } from "./restoreSession";
import type { TokenVault } from "./tokenVault";

const CLIENT = "AppId123";
const DEMO: BrokerAccount = { account_id: "VRTC1", account_type: "demo", currency: "USD", balance: "10000.00" };
const REAL: BrokerAccount = { account_id: "CR1", account_type: "real", currency: "USD", balance: 1000 };
const SET = { access_token: "a-old", refresh_token: "r-old", scope: "trade" };

class MemoryVault implements TokenVault {
  data = new Map<string, string>();
  failing = false;
  constructor(initial: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(initial)) this.data.set(k, v);
  }
  private check() {
    if (this.failing) return Promise.reject("secure store unavailable");
    return Promise.resolve();
  }
  async saveSecret(key: string, value: string) {
    await this.check();
    this.data.set(key, value);
    return "keychain";
  }
  async loadSecret(key: string) {
    await this.check();
    return this.data.get(key) ?? null;
  }
  async deleteSecret(key: string) {
    await this.check();
    this.data.delete(key);
  }
}

/** The broker client as the session sees it: each new account socket opens, closes or hangs as told. */
function fakeSocket() {
  const listeners = new Set<(s: ConnectionStatus) => void>();
  const socket = {
    status: "disconnected" as ConnectionStatus,
    outcome: "open" as "open" | "close" | "hang",
    set(status: ConnectionStatus) {
      socket.status = status;
      for (const l of [...listeners]) l(status);
    },
    onStatus: vi.fn((l: (s: ConnectionStatus) => void) => {
      listeners.add(l);
      l(socket.status);
      return () => void listeners.delete(l);
    }),
    connectOtp: vi.fn((_url: string, _options?: { otpReconnect?: () => Promise<string> | string }) => {
      socket.set("connecting");
      const outcome = socket.outcome;
      if (outcome !== "hang") queueMicrotask(() => socket.set(outcome === "open" ? "connected" : "disconnected"));
    }),
    connectPublic: vi.fn(() => socket.set("connected")),
    logout: vi.fn(() => socket.set("disconnected")),
  };
  return socket;
}
type FakeSocket = ReturnType<typeof fakeSocket>;

interface Rig {
  session: BrokerSession;
  vault: MemoryVault;
  rest: { [K in keyof BrokerRest]: ReturnType<typeof vi.fn> };
  socket: FakeSocket;
  vendor: {
    derivBind: ReturnType<typeof vi.fn>;
    derivSync: ReturnType<typeof vi.fn>;
    derivDisconnect: ReturnType<typeof vi.fn>;
    telemetryLog: ReturnType<typeof vi.fn>;
  };
  state: {
    auth: AuthRecord | null;
    activeLogin: string | null;
    balances: Record<string, BalanceEntry>;
    flags: SessionFlags;
    toasts: { msg: string; kind?: NoticeKind; options?: NoticeOptions }[];
    dismissed: unknown[];
    streams: number[];
  };
  scheduled: number[];
  runScheduled(): void;
  user: { current: SessionUser | null };
}

function rig(
  opts: { accounts?: BrokerAccount[]; store?: Record<string, string>; user?: SessionUser | null; sim?: SimAccount | null } = {},
): Rig {
  const vault = new MemoryVault(opts.store);
  const rest = {
    listAccounts: vi.fn(async () => opts.accounts ?? [DEMO, REAL]),
    requestOtpUrl: vi.fn(async (id: string) => `ws://broker/${id}?otp=1`),
    refreshTokens: vi.fn(async () => ({ access_token: "a-new", refresh_token: "r-new" })),
  };
  const socket = fakeSocket();
  const vendor = {
    derivBind: vi.fn(async () => ({ ok: true })),
    derivSync: vi.fn(async () => ({})),
    derivDisconnect: vi.fn(async () => ({ disconnected: true })),
    telemetryLog: vi.fn(async () => ({})),
  };
  const state: Rig["state"] = { auth: null, activeLogin: null, balances: {}, flags: {}, toasts: [], dismissed: [], streams: [] };
  const pending: (() => void)[] = [];
  const scheduled: number[] = [];
  const user = { current: opts.user === undefined ? { id: 7, role: "user" } : opts.user };
  const session = new BrokerSession({
    clientId: CLIENT,
    vault,
    rest,
    socket,
    vendor,
    storage: localStorage,
    user: () => user.current,
    simAccount: () => opts.sim,
    schedule: (run, ms) => {
      scheduled.push(ms);
      pending.push(run);
      return () => {};
    },
    view: {
      setAuth: (a) => {
        state.auth = a;
      },
      setActiveLogin: (l) => {
        state.activeLogin = l;
      },
      setBalances: (b) => {
        state.balances = b;
      },
      setFlags: (f) => {
        state.flags = { ...state.flags, ...f };
      },
      toast: (msg, kind, options) => {
        state.toasts.push({ msg, kind, options });
        return options?.id ?? 1;
      },
      dismissToast: (id) => {
        state.dismissed.push(id);
      },
      goToDashboard: () => {},
      startBalanceStream: (n) => {
        state.streams.push(n);
      },
      stopBalanceStream: () => {},
    },
  });
  return {
    session,
    vault,
    rest,
    socket,
    vendor,
    state,
    scheduled,
    user,
    runScheduled: () => pending.splice(0).forEach((run) => run()),
  };
}

const stored = (set: object = SET) => ({ "deriv_token_set:7": JSON.stringify(set), "deriv_identity:7": CLIENT });
const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.restoreAllMocks());

describe("connectWithTokenSet", () => {
  it("makes the first real account active, keeps the broker's order and links, stores and connects", async () => {
    const r = rig();
    const auth = await r.session.connectWithTokenSet(SET);

    expect(auth).toEqual({
      loginid: "CR1",
      is_virtual: false,
      account_list: [
        { loginid: "VRTC1", is_virtual: true, currency: "USD" },
        { loginid: "CR1", is_virtual: false, currency: "USD" },
      ],
    });
    expect(r.state.activeLogin).toBe("CR1");
    expect(r.vendor.derivBind).toHaveBeenCalledWith(auth.account_list, expect.any(String));
    expect(r.state.balances).toEqual({
      VRTC1: { balance: 10000, currency: "USD", is_virtual: true },
      CR1: { balance: 1000, currency: "USD", is_virtual: false },
    });
    expect(r.vault.data.get("deriv_token_set:7")).toBe(JSON.stringify(SET));
    expect(r.vault.data.get("deriv_identity:7")).toBe(CLIENT);
    expect(r.vendor.derivSync).toHaveBeenCalledWith("CR1", 1000, "USD", 10000);
    expect(r.socket.connectOtp).toHaveBeenCalledWith(
      "ws://broker/CR1?otp=1",
      expect.objectContaining({ otpReconnect: expect.any(Function) }),
    );
    expect(r.state.streams).toEqual([2]);
  });

  it("takes the first account and skips the balance report when there is no real account", async () => {
    const r = rig({ accounts: [DEMO] });
    await r.session.connectWithTokenSet(SET);
    expect(r.state.activeLogin).toBe("VRTC1");
    expect(r.vendor.derivSync).not.toHaveBeenCalled();
  });

  it("refreshes once on 401, stores the merged set and asks again", async () => {
    const r = rig();
    r.rest.listAccounts.mockRejectedValueOnce(new DerivApiError("Token expired", 401));
    await r.session.connectWithTokenSet(SET);

    expect(r.rest.refreshTokens).toHaveBeenCalledWith("r-old");
    expect(r.rest.listAccounts.mock.calls.map((c) => c[0])).toEqual(["a-old", "a-new"]);
    expect(JSON.parse(r.vault.data.get("deriv_token_set:7") ?? "null")).toEqual({
      access_token: "a-new",
      refresh_token: "r-new",
      scope: "trade",
    });
    expect(r.rest.requestOtpUrl).toHaveBeenLastCalledWith("CR1", "a-new");
    // The link is proven with the token that listed the accounts, not the refused one.
    expect(r.vendor.derivBind).toHaveBeenCalledWith(expect.any(Array), "a-new");
  });

  it.each([
    ["a second 401", () => new DerivApiError("Token expired", 401)],
    ["a server error", () => new DerivApiError("Down", 500)],
  ])("passes %s after the refresh through", async (_name, make) => {
    const r = rig();
    r.rest.listAccounts.mockRejectedValueOnce(new DerivApiError("Token expired", 401)).mockRejectedValueOnce(make());
    await expect(r.session.connectWithTokenSet(SET)).rejects.toEqual(make());
    expect(r.rest.refreshTokens).toHaveBeenCalledTimes(1);
  });

  it("does not refresh without a refresh token", async () => {
    const r = rig();
    r.rest.listAccounts.mockRejectedValueOnce(new DerivApiError("Token expired", 401));
    await expect(r.session.connectWithTokenSet({ access_token: "a" })).rejects.toBeInstanceOf(DerivApiError);
    expect(r.rest.refreshTokens).not.toHaveBeenCalled();
  });

  it("gives the socket a refresher that reads the stored set anew", async () => {
    const r = rig();
    await r.session.connectWithTokenSet(SET);
    const refresher = (r.socket.connectOtp.mock.calls[0]?.[1] as { otpReconnect: () => Promise<string> }).otpReconnect;
    r.vault.data.set("deriv_token_set:7", JSON.stringify({ access_token: "a-later" }));
    await expect(refresher()).resolves.toBe("ws://broker/CR1?otp=1");
    expect(r.rest.requestOtpUrl).toHaveBeenLastCalledWith("CR1", "a-later");
  });
});

describe("token refreshes", () => {
  it("merges refreshes that meet a 401 together into one, and never sends a spent refresh token again", async () => {
    const r = rig();
    let finish: (set: Record<string, unknown>) => void = () => {};
    const granted = new Promise<Record<string, unknown>>((resolve) => {
      finish = resolve;
    });
    r.rest.refreshTokens.mockReturnValueOnce(granted);
    const expired = (token: string) =>
      token.endsWith("-old") ? Promise.reject(new DerivApiError("Token expired", 401)) : Promise.resolve(token);
    const first = r.session.withTokenRefresh(SET, expired);
    const second = r.session.withTokenRefresh({ ...SET }, expired);
    await flush();
    finish({ access_token: "a-new", refresh_token: "r-new" });
    expect((await first).result).toBe("a-new");
    expect((await second).result).toBe("a-new");
    // A caller still holding the spent set takes the refresh already made.
    expect((await r.session.withTokenRefresh(SET, expired)).set.refresh_token).toBe("r-new");
    expect(r.rest.refreshTokens.mock.calls).toEqual([["r-old"]]);
    expect(JSON.parse(r.vault.data.get("deriv_token_set:7") ?? "null")).toMatchObject({
      access_token: "a-new",
      refresh_token: "r-new",
    });
  });

  it("never sends a granted refresh token again, even when storing the new set failed", async () => {
    const r = rig();
    const expired = (token: string) =>
      token === "a-old" ? Promise.reject(new DerivApiError("Token expired", 401)) : Promise.resolve(token);
    r.vault.failing = true;
    await expect(r.session.withTokenRefresh(SET, expired)).rejects.toBe("secure store unavailable");
    r.vault.failing = false;
    expect((await r.session.withTokenRefresh(SET, expired)).result).toBe("a-new");
    expect(r.rest.refreshTokens).toHaveBeenCalledTimes(1);
    expect(JSON.parse(r.vault.data.get("deriv_token_set:7") ?? "null")).toMatchObject({ refresh_token: "r-new" });
  });

  it("tries a failed refresh again on the next 401", async () => {
    const r = rig();
    r.rest.refreshTokens.mockRejectedValueOnce(new TypeError("fetch failed"));
    const expired = (token: string) =>
      token === "a-old" ? Promise.reject(new DerivApiError("Token expired", 401)) : Promise.resolve(token);
    await expect(r.session.withTokenRefresh(SET, expired)).rejects.toBeInstanceOf(TypeError);
    expect((await r.session.withTokenRefresh(SET, expired)).result).toBe("a-new");
    expect(r.rest.refreshTokens).toHaveBeenCalledTimes(2);
  });
});

describe("the account list's and the one-time address's answers", () => {
  // Request, the broker's answer, and how restore and login read it.
  it.each([
    ["account list 408", "list", 408, "retry"],
    ["account list 429", "list", 429, "retry"],
    ["account list 500", "list", 500, "retry"],
    ["account list 503", "list", 503, "retry"],
    ["account list 401 after the refresh", "list", 401, "expired"],
    ["account list 403", "list", 403, "expired"],
    ["one-time address 400", "otp", 400, "unavailable"],
    ["one-time address 404", "otp", 404, "unavailable"],
    ["one-time address 429", "otp", 429, "retry"],
    ["one-time address 401 after the refresh", "otp", 401, "expired"],
  ] as const)("restore: %s is %s", async (_name, call, status, outcome) => {
    const r = rig({ store: stored() });
    const refusal = new DerivApiError(`Broker says ${status}`, status);
    if (call === "list") r.rest.listAccounts.mockRejectedValue(refusal);
    else r.rest.requestOtpUrl.mockRejectedValue(refusal);
    await r.session.restoreSession();
    expect(r.state.auth).toBeNull();
    expect(r.scheduled).toEqual(outcome === "retry" ? [1000] : []);
    expect(r.vault.data.size).toBe(outcome === "expired" ? 0 : 2);
    expect(r.state.flags.sessionExpired ?? false).toBe(outcome === "expired");
    const toasts = r.state.toasts.map((t) => t.msg);
    if (outcome === "expired") expect(toasts).toEqual([SESSION_EXPIRED_MESSAGE]);
    if (outcome === "unavailable") expect(toasts).toEqual([`This account is not available: Broker says ${status}`]);
    if (outcome === "retry") expect(toasts).toEqual([]);
  });

  it.each([
    ["account list 429", "list", 429, true],
    ["account list 503", "list", 503, true],
    ["one-time address 404", "otp", 404, true],
    ["account list 401 after the refresh", "list", 401, false],
  ] as const)("login: %s keeps the new tokens: %s", async (_name, call, status, kept) => {
    const r = rig();
    const refusal = new DerivApiError(`Broker says ${status}`, status);
    if (call === "list") r.rest.listAccounts.mockRejectedValue(refusal);
    else r.rest.requestOtpUrl.mockRejectedValue(refusal);
    const error: unknown = await r.session.adoptTokenSet(async () => SET).catch((e: unknown) => e);
    expect((error as Error).message).toBe(
      call === "otp" ? `This account is not available: Broker says ${status}` : `Broker says ${status}`,
    );
    expect(r.vault.data.has("deriv_token_set:7")).toBe(kept);
  });

  it("a generic refusal without the broker's reason reads as the plain text", async () => {
    const r = rig({ store: stored() });
    r.rest.requestOtpUrl.mockRejectedValue(new DerivApiError("Deriv API error (404)", 404));
    await r.session.restoreSession();
    expect(r.state.toasts.map((t) => t.msg)).toEqual([ACCOUNT_UNAVAILABLE_MESSAGE]);
  });

  it("a reconnect to an account the broker no longer opens stops with that reason, keeping the login", async () => {
    const r = rig({ store: stored() });
    await r.session.restoreSession();
    const refresher = r.socket.connectOtp.mock.calls.at(-1)?.[1]?.otpReconnect;
    if (!refresher) throw new Error("no refresher");
    r.rest.requestOtpUrl.mockRejectedValueOnce(new DerivApiError("No such account on this login.", 404));
    await expect(Promise.resolve().then(refresher)).rejects.toBeInstanceOf(OtpRefusedError);
    expect(r.state.toasts.map((t) => t.msg)).toEqual(["This account is not available: No such account on this login."]);
    expect(r.state.flags.sessionExpired).toBeFalsy();
    expect(r.vault.data.size).toBe(2);
  });
});

describe("a session opens only with its account socket", () => {
  it("shows nothing as connected until the socket is open", async () => {
    const r = rig();
    let authWhenSocketOpened: AuthRecord | null | undefined;
    r.socket.connectOtp.mockImplementation(() => {
      authWhenSocketOpened = r.state.auth;
      r.socket.set("connecting");
      queueMicrotask(() => r.socket.set("connected"));
    });
    await r.session.connectWithTokenSet(SET);
    expect(authWhenSocketOpened).toBeNull();
    expect(r.state.auth?.loginid).toBe("CR1");
  });

  it.each([
    [
      "the one-time URL is refused",
      (r: Rig) => r.rest.requestOtpUrl.mockRejectedValueOnce(new DerivApiError("Simulated failure (500).", 500)),
      "Simulated failure (500).",
      false,
    ],
    ["the socket closes before it opens", (r: Rig) => void (r.socket.outcome = "close"), SOCKET_FAILED_MESSAGE, true],
    [
      "the identity cannot be stored",
      (r: Rig) => {
        const save = r.vault.saveSecret.bind(r.vault);
        vi.spyOn(r.vault, "saveSecret").mockImplementation((key, value) =>
          key.startsWith("deriv_identity") ? Promise.reject(new Error("secure store unavailable")) : save(key, value),
        );
      },
      "secure store unavailable",
      false,
    ],
  ])("fails with the cause when %s, leaving no session and no socket", async (_name, arrange, message, hadSocket) => {
    const r = rig();
    arrange(r);
    await expect(r.session.adoptTokenSet(async () => SET)).rejects.toThrow(message);
    expect(r.state.auth).toBeNull();
    expect(r.state.activeLogin).toBeNull();
    expect(r.state.streams).toEqual([]);
    expect(r.vendor.derivSync).not.toHaveBeenCalled();
    expect(r.socket.logout).toHaveBeenCalledTimes(hadSocket ? 1 : 0);
    expect(r.socket.status).toBe("disconnected");
  });

  it("gives up on a socket that never opens", async () => {
    vi.useFakeTimers();
    try {
      const r = rig();
      r.socket.outcome = "hang";
      const attempt = r.session.connectWithTokenSet(SET);
      const outcome = expect(attempt).rejects.toThrow(SOCKET_FAILED_MESSAGE);
      await vi.advanceTimersByTimeAsync(SOCKET_OPEN_TIMEOUT_MS);
      await outcome;
      expect(r.socket.logout).toHaveBeenCalled();
      expect(r.state.auth).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("a restore whose socket fails is retried, not shown as a session", async () => {
    const r = rig({ store: stored() });
    r.socket.outcome = "close";
    await r.session.restoreSession();
    expect(r.state.auth).toBeNull();
    expect(r.scheduled).toEqual([1000]);
  });
});

describe("reconnecting the account socket", () => {
  async function connectedRig() {
    const r = rig({ store: stored() });
    await r.session.restoreSession();
    const refresher = r.socket.connectOtp.mock.calls.at(-1)?.[1]?.otpReconnect;
    if (!refresher) throw new Error("no refresher");
    return { r, refresher };
  }

  it.each([
    ["no answer", new TypeError("fetch failed")],
    ["a server error", new DerivApiError("Service temporarily unavailable.", 503)],
    ["too many requests", new DerivApiError("Slow down", 429)],
  ])("passes %s back to the client to try again, keeping the session", async (_name, error) => {
    const { r, refresher } = await connectedRig();
    r.rest.requestOtpUrl.mockRejectedValueOnce(error);
    await expect(Promise.resolve().then(refresher)).rejects.toBe(error);
    expect(r.state.auth).not.toBeNull();
    expect(r.state.flags.sessionExpired).toBeFalsy();
    expect(r.vault.data.size).toBe(2);
  });

  it.each([
    [
      "the refresh grant is refused",
      (r: Rig) => {
        r.rest.requestOtpUrl.mockRejectedValueOnce(new DerivApiError("Token expired", 401));
        r.rest.refreshTokens.mockRejectedValueOnce(new DerivApiError("The refresh token is invalid.", 400));
      },
    ],
    ["the new token is refused too", (r: Rig) => r.rest.requestOtpUrl.mockRejectedValue(new DerivApiError("Token expired", 401))],
  ])("ends the session as expired when %s", async (_name, arrange) => {
    const { r, refresher } = await connectedRig();
    arrange(r);
    await expect(Promise.resolve().then(refresher)).rejects.toBeInstanceOf(OtpRefusedError);
    expect(r.state.auth).toBeNull();
    expect(r.state.flags.sessionExpired).toBe(true);
    expect(r.state.toasts).toEqual([
      { msg: SESSION_EXPIRED_MESSAGE, kind: "bad", options: { id: "deriv-session-expired", persistent: true } },
    ]);
    expect(r.vault.data.size).toBe(0);
    expect(r.vendor.telemetryLog).toHaveBeenCalledWith("token_invalid", JSON.stringify({ from: CLIENT, to: null }));
  });

  it("a refusal met by the refresher of an earlier socket leaves the current session alone", async () => {
    const { r, refresher } = await connectedRig();
    await r.session.switchAccount("VRTC1");
    r.rest.requestOtpUrl.mockRejectedValueOnce(new DerivApiError("Account not found", 404));
    await expect(Promise.resolve().then(refresher)).rejects.toBeInstanceOf(OtpRefusedError);
    expect(r.state.auth?.loginid).toBe("VRTC1");
    expect(r.state.flags.sessionExpired).toBeFalsy();
  });
});

describe("refusals of the broker link", () => {
  const unverified = () => new ApiError("accounts not listed by the broker", "deriv_account_unverified", 403);
  const unreachable = () => new ApiError("Bad gateway", "broker_unreachable", 502);

  it.each([
    ["an unverified link", unverified, LINK_UNVERIFIED_MESSAGE],
    ["a broker the server cannot reach", unreachable, LINK_BROKER_UNREACHABLE_MESSAGE],
    [
      "a link owned by another user",
      () => new ApiError("This Deriv account is already linked to another Varnel account", "deriv_already_bound", 409),
      "This Deriv account is already linked to another Varnel account",
    ],
  ])("a login refused with %s says so in plain words", async (_name, make, message) => {
    const r = rig();
    r.vendor.derivBind.mockRejectedValue(make());
    await expect(r.session.adoptTokenSet(async () => SET)).rejects.toThrow(message);
    expect(r.socket.connectOtp).not.toHaveBeenCalled();
  });

  it.each([
    [
      "a refused link",
      () => new ApiError("This Deriv account is already linked to another Varnel account", "deriv_already_bound", 409),
      [],
    ],
    ["a passing fault", unreachable, ["deriv_token_set:7"]],
  ])("a login ending in %s keeps the new tokens only when a later start may still succeed", async (_name, make, kept) => {
    const r = rig();
    r.vendor.derivBind.mockRejectedValue(make());
    await expect(r.session.adoptTokenSet(async () => SET)).rejects.toBeInstanceOf(ApiError);
    await flush();
    expect([...r.vault.data.keys()]).toEqual(kept);
  });

  it("a restore refused as unverified ends the stored session once, without retrying", async () => {
    const r = rig({ store: stored() });
    r.vendor.derivBind.mockRejectedValue(unverified());
    await r.session.restoreSession();
    expect(r.state.toasts.map((t) => [t.msg, t.kind])).toEqual([[LINK_UNVERIFIED_MESSAGE, "bad"]]);
    expect(r.vault.data.size).toBe(0);
    expect(r.scheduled).toEqual([]);
  });

  it("a restore that meets an unreachable broker behind the server tries again, keeping the keys", async () => {
    const r = rig({ store: stored() });
    r.vendor.derivBind.mockRejectedValue(unreachable());
    await r.session.restoreSession();
    expect(r.scheduled).toEqual([1000]);
    expect(r.vault.data.size).toBe(2);
    expect(r.state.toasts).toEqual([]);
  });
});

describe("restoreSession", () => {
  it("does nothing but record the owner when no token set is stored", async () => {
    const r = rig();
    await r.session.restoreSession();
    expect(r.rest.listAccounts).not.toHaveBeenCalled();
    expect(localStorage.getItem(TOKEN_OWNER_KEY)).toBe("7");
  });

  it("restores a stored session", async () => {
    const r = rig({ store: stored() });
    await r.session.restoreSession();
    expect(r.state.auth?.loginid).toBe("CR1");
    expect(r.state.flags.restoring).toBe(false);
  });

  it("deletes another owner's keys before loading anything", async () => {
    localStorage.setItem(TOKEN_OWNER_KEY, "3");
    const r = rig({ store: { "deriv_token_set:3": "{}", "deriv_identity:3": CLIENT } });
    await r.session.restoreSession();
    expect([...r.vault.data.keys()]).toEqual([]);
    expect(localStorage.getItem(TOKEN_OWNER_KEY)).toBe("7");
    expect(r.vendor.telemetryLog).toHaveBeenCalledWith("device_owner_changed", JSON.stringify({ from: "3", to: "7" }));
  });

  it("discards a session issued under another application id without calling the broker", async () => {
    const r = rig({ store: { ...stored(), "deriv_identity:7": "OldAppId" } });
    await r.session.restoreSession();
    expect(r.rest.listAccounts).not.toHaveBeenCalled();
    expect(r.vault.data.size).toBe(0);
    expect(r.state.flags.reconcilePending).toBe(true);
    expect(r.vendor.telemetryLog).toHaveBeenCalledWith("launch_mismatch", JSON.stringify({ from: "OldAppId", to: CLIENT }));
  });

  it("proceeds when no identity is stored", async () => {
    const r = rig({ store: { "deriv_token_set:7": JSON.stringify(SET) } });
    await r.session.restoreSession();
    expect(r.state.auth).not.toBeNull();
  });

  it.each([
    ["a 403 from the broker", new DerivApiError("Forbidden", 403)],
    ["a 401 that survives the refresh", new DerivApiError("Token expired", 401)],
  ])("ends %s as an expired session", async (_name, error) => {
    const r = rig({ store: stored() });
    r.rest.listAccounts.mockRejectedValue(error);
    await r.session.restoreSession();
    expect(r.state.flags).toMatchObject({ sessionExpired: true, restoring: false });
    expect(r.vault.data.size).toBe(0);
    expect(r.state.toasts).toEqual([
      { msg: SESSION_EXPIRED_MESSAGE, kind: "bad", options: { id: "deriv-session-expired", persistent: true } },
    ]);
    expect(r.vendor.telemetryLog).toHaveBeenCalledWith("token_invalid", JSON.stringify({ from: CLIENT, to: null }));
    expect(r.scheduled).toEqual([]);
  });

  it("shows the server's message and forgets the keys when the link is refused", async () => {
    const r = rig({ store: stored() });
    r.vendor.derivBind.mockRejectedValue(new ApiError("This Deriv account belongs to another user", "deriv_already_bound", 409));
    await r.session.restoreSession();
    expect(r.state.toasts.map((t) => [t.msg, t.kind])).toEqual([["This Deriv account belongs to another user", "bad"]]);
    expect(r.vault.data.size).toBe(0);
    expect(r.state.auth).toBeNull();
  });

  it("retries other failures after 1 s, 2 s, 4 s … capped at 30 s, and resets after success", async () => {
    const r = rig({ store: stored() });
    r.rest.listAccounts.mockRejectedValue(new DerivApiError("Server error", 500));
    await r.session.restoreSession();
    for (let i = 0; i < 6; i += 1) {
      r.runScheduled();
      await flush();
    }
    expect(r.scheduled).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(r.vault.data.size).toBe(2);

    r.rest.listAccounts.mockResolvedValue([REAL]);
    r.runScheduled();
    await flush();
    expect(r.state.auth?.loginid).toBe("CR1");
    r.rest.listAccounts.mockRejectedValue(new Error("network"));
    await r.session.restoreSession();
    expect(r.scheduled.at(-1)).toBe(1000);
  });

  it.each([
    ["a stored set that is not JSON", "{broken", [DEMO, REAL]],
    ["no accounts", JSON.stringify(SET), []],
  ])("retries on %s", async (_name, text, accounts) => {
    const r = rig({ store: { "deriv_token_set:7": text }, accounts });
    await r.session.restoreSession();
    expect(r.scheduled).toEqual([1000]);
  });

  it("runs once at a time", async () => {
    const r = rig({ store: stored() });
    await Promise.all([r.session.restoreSession(), r.session.restoreSession()]);
    expect(r.rest.listAccounts).toHaveBeenCalledTimes(1);
  });

  it("ends quietly when the secure store fails", async () => {
    const r = rig({ store: stored() });
    r.vault.failing = true;
    await r.session.restoreSession();
    expect(r.state.auth).toBeNull();
    expect(r.scheduled).toEqual([]);
    expect(r.state.toasts).toEqual([]);
  });
});

describe("demo-role users", () => {
  const SIM: SimAccount = {
    real_loginid: "SIMR1",
    demo_loginid: "SIMD1",
    real_balance: 500,
    demo_balance: 10000,
    currency: "USD",
  };

  it("get the simulated accounts with the demo account active on the public socket", async () => {
    const r = rig({ user: { id: 9, role: "demo" }, sim: SIM });
    await r.session.restoreSession();
    expect(r.state.auth).toEqual({
      loginid: "SIMD1",
      is_virtual: true,
      account_list: [
        { loginid: "SIMR1", is_virtual: false, currency: "USD" },
        { loginid: "SIMD1", is_virtual: true, currency: "USD" },
      ],
    });
    expect(r.state.balances).toEqual({
      SIMR1: { balance: 500, currency: "USD", is_virtual: false },
      SIMD1: { balance: 10000, currency: "USD", is_virtual: true },
    });
    expect(r.socket.connectPublic).toHaveBeenCalled();
    await r.session.switchAccount("SIMR1");
    expect(r.state.auth?.is_virtual).toBe(false);
    expect(r.state.activeLogin).toBe("SIMR1");
    expect(r.socket.connectOtp).not.toHaveBeenCalled();
  });

  it("without a simulated account get no session and no error", async () => {
    const r = rig({ user: { id: 9, role: "demo" }, sim: null });
    await r.session.restoreSession();
    expect(r.state.auth).toBeNull();
    expect(r.state.toasts).toEqual([]);
  });
});

describe("switchAccount, logout and disconnect", () => {
  it("falls back to the in-memory set when the secure store fails", async () => {
    const r = rig();
    await r.session.connectWithTokenSet(SET);
    r.vault.failing = true;
    await r.session.switchAccount("VRTC1");
    expect(r.state.auth).toMatchObject({ loginid: "VRTC1", is_virtual: true });
    expect(r.socket.connectOtp).toHaveBeenLastCalledWith("ws://broker/VRTC1?otp=1", expect.anything());
  });

  it("asks to reconnect when no token set is known", async () => {
    const r = rig();
    await r.session.switchAccount("VRTC1");
    expect(r.state.toasts.map((t) => t.msg)).toEqual(["Please reconnect your Deriv account."]);
  });

  it("keeps the chosen account and reports a failed socket", async () => {
    const r = rig();
    await r.session.connectWithTokenSet(SET);
    r.rest.requestOtpUrl.mockRejectedValueOnce(new DerivApiError("Account not found", 404));
    await r.session.switchAccount("VRTC1");
    expect(r.state.activeLogin).toBe("VRTC1");
    // A 404 for the one-time address names the account as unavailable, with the broker's reason.
    expect(r.state.toasts.map((t) => [t.msg, t.kind])).toEqual([["This account is not available: Account not found", "bad"]]);
  });

  it("logout deletes the keys but keeps the device owner", async () => {
    const r = rig({ store: stored() });
    await r.session.restoreSession();
    await r.session.logout();
    await flush();
    expect(r.state.auth).toBeNull();
    expect(r.state.balances).toEqual({});
    expect(r.socket.logout).toHaveBeenCalled();
    expect(r.vault.data.size).toBe(0);
    expect(localStorage.getItem(TOKEN_OWNER_KEY)).toBe("7");
  });

  it("closing the session keeps the stored keys", async () => {
    const r = rig({ store: stored() });
    await r.session.restoreSession();
    r.session.closeBrokerSession();
    expect(r.state.auth).toBeNull();
    expect(r.vault.data.size).toBe(2);
  });

  it("disconnect stops at a server failure and otherwise logs out", async () => {
    const r = rig({ store: stored() });
    await r.session.restoreSession();
    r.vendor.derivDisconnect.mockRejectedValueOnce(new ApiError("No link", "not_bound", 404));
    await expect(r.session.disconnectDeriv()).rejects.toThrow("No link");
    expect(r.state.auth).not.toBeNull();
    await expect(r.session.disconnectDeriv()).resolves.toEqual({ disconnected: true });
    expect(r.state.auth).toBeNull();
  });
});

describe("adoptTokenSet", () => {
  it("stores the new set and clears an expired session before connecting", async () => {
    const r = rig();
    r.state.flags.sessionExpired = true;
    await r.session.adoptTokenSet(async () => ({ access_token: "fresh" }));
    expect(r.state.flags.sessionExpired).toBe(false);
    expect(r.state.dismissed).toContain("deriv-session-expired");
    expect(JSON.parse(r.vault.data.get("deriv_token_set:7") ?? "null")).toEqual({ access_token: "fresh" });
  });
});
