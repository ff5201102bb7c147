import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jsonResponse } from "./apiFakeFetch";
import type { AccountStatus } from "./apiTypes";
import { AccountProvider, useAccount } from "./AccountContext";
import { STATUS_KEY, USER_KEY } from "./accountStorage";
import type { AccountValue } from "./accountModel";
import { activeStatus, errorAnswer, installFakeServer, TEST_ADMIN, TEST_USER, type FakeServer } from "./accountFakeServer";
import { getJwt, setJwt } from "./jwt";

let account: AccountValue;
function Probe() {
  account = useAccount();
  return null;
}

/** Lets pending answers and the effects they cause run. */
async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(): Promise<void> {
  render(
    <AccountProvider>
      <Probe />
    </AccountProvider>,
  );
  await settle();
}

function signedInAs(user = TEST_USER, jwt = "jwt-user"): void {
  setJwt(jwt);
  localStorage.setItem(USER_KEY, JSON.stringify(user));
}

let server: FakeServer;
beforeEach(() => {
  vi.useFakeTimers();
  server = installFakeServer();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("start-up restore", () => {
  it("restores the stored user and fetches the status before it is ready", async () => {
    signedInAs();
    const waiting: ((r: Response) => void)[] = [];
    server.on("GET /account/status", () => new Promise((resolve) => waiting.push(resolve)));
    render(
      <AccountProvider>
        <Probe />
      </AccountProvider>,
    );
    await settle();
    expect(account.ready).toBe(false);
    expect(account.user).toEqual(TEST_USER);
    for (const answer of waiting) answer(jsonResponse(activeStatus({ favorite_symbol: "CRASH500" })));
    await settle();
    expect(account.ready).toBe(true);
    expect(account.accountStatus?.favorite_symbol).toBe("CRASH500");
    expect(JSON.parse(localStorage.getItem(STATUS_KEY) ?? "null")).toMatchObject({ favorite_symbol: "CRASH500" });
  });

  it.each([
    ["missing", null],
    ["corrupt", "{not json"],
    ["not a user", JSON.stringify({ name: "x" })],
  ])("a JWT with a %s user record starts signed out and keeps the JWT", async (_name, stored) => {
    setJwt("jwt-user");
    if (stored !== null) localStorage.setItem(USER_KEY, stored);
    await mount();
    expect(account.ready).toBe(true);
    expect(account.user).toBeNull();
    expect(getJwt()).toBe("jwt-user");
  });

  it("shows the cached status when the server cannot be reached", async () => {
    signedInAs();
    localStorage.setItem(STATUS_KEY, JSON.stringify(activeStatus({ favorite_symbol: "BOOM1000" })));
    server.on("GET /account/status", () => Promise.reject(new TypeError("offline")));
    await mount();
    expect(account.ready).toBe(true);
    expect(account.accountStatus?.favorite_symbol).toBe("BOOM1000");
  });
});

describe("sign-in and sign-out", () => {
  it("login stores the JWT and the user, fetches the status and returns the user", async () => {
    await mount();
    let returned;
    await act(async () => {
      returned = await account.login("ada@example.com", "Secret#1");
    });
    expect(returned).toEqual(TEST_USER);
    expect(getJwt()).toBe("jwt-user");
    expect(JSON.parse(localStorage.getItem(USER_KEY) ?? "null")).toEqual(TEST_USER);
    expect(account.accountStatus?.status).toBe("active");
    expect(server.calls("GET /account/status").at(-1)?.headers.Authorization).toBe("Bearer jwt-user");
  });

  it("a failed login changes nothing and reaches the caller", async () => {
    server.on("POST /auth/login", errorAnswer(401, "invalid_credentials", "Invalid email or password"));
    await mount();
    await act(async () => {
      await expect(account.login("ada@example.com", "wrong")).rejects.toMatchObject({ message: "Invalid email or password" });
    });
    expect(account.user).toBeNull();
    expect(getJwt()).toBeNull();
  });

  it("register sends the names and signs in", async () => {
    await mount();
    await act(async () => {
      await account.register("Ada@Example.com", "Ada", "Trader", "Secret#1");
    });
    expect(server.calls("POST /auth/register")[0]?.json).toEqual({
      email: "Ada@Example.com",
      first_name: "Ada",
      last_name: "Trader",
      password: "Secret#1",
    });
    expect(getJwt()).toBe("jwt-new");
    expect(account.user).toEqual(TEST_USER);
  });

  it("an operator's logout also ends the operator's sessions on the server", async () => {
    signedInAs(TEST_ADMIN, "jwt-admin");
    server.on("POST /auth/refresh", () => jsonResponse({ error: { code: "offline" } }, 503));
    await mount();
    act(() => account.logout());
    await settle();
    expect(server.calls("POST /auth/logout").map((r) => r.headers.Authorization)).toEqual(["Bearer jwt-admin"]);
    expect(getJwt()).toBeNull();
    expect(account.user).toBeNull();
  });

  it("logout clears the JWT, the user, the status and their storage without a server call", async () => {
    signedInAs();
    await mount();
    const before = server.requests.length;
    act(() => account.logout());
    expect(account.user).toBeNull();
    expect(account.accountStatus).toBeNull();
    expect(getJwt()).toBeNull();
    expect(localStorage.getItem(USER_KEY)).toBeNull();
    expect(localStorage.getItem(STATUS_KEY)).toBeNull();
    expect(server.requests.length).toBe(before);
  });
});

describe("status refresh", () => {
  const MINUTE = 60_000;

  it("polls the configuration version at once and every minute, refreshing when it rises", async () => {
    signedInAs();
    let version = 4;
    server.on("GET /meta/version", () => jsonResponse({ config_version: version }));
    await mount();
    // Start-up refresh, then the first poll (4 > 0) refreshes again.
    expect(server.calls("GET /account/status")).toHaveLength(2);
    expect(account.configVersion).toBe(4);

    await settle(MINUTE);
    expect(server.calls("GET /meta/version")).toHaveLength(2);
    expect(server.calls("GET /account/status")).toHaveLength(2);

    version = 5;
    await settle(MINUTE);
    expect(account.configVersion).toBe(5);
    expect(server.calls("GET /account/status")).toHaveLength(3);
  });

  it("treats a missing version as 0 and ignores poll failures", async () => {
    signedInAs();
    server.on("GET /meta/version", () => jsonResponse({}));
    await mount();
    server.on("GET /meta/version", () => Promise.reject(new TypeError("offline")));
    await settle(MINUTE);
    expect(account.configVersion).toBe(0);
    expect(account.user).toEqual(TEST_USER);
    expect(server.calls("GET /account/status")).toHaveLength(1);
  });

  it("refreshes every 30 minutes and on window focus, and stops at sign-out", async () => {
    signedInAs();
    server.on("GET /meta/version", () => jsonResponse({}));
    await mount();
    const count = () => server.calls("GET /account/status").length;
    expect(count()).toBe(1);
    await settle(29 * MINUTE);
    expect(count()).toBe(1);
    await settle(MINUTE);
    expect(count()).toBe(2);
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(count()).toBe(3);

    act(() => account.logout());
    const polls = server.calls("GET /meta/version").length;
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle(60 * MINUTE);
    expect(count()).toBe(3);
    expect(server.calls("GET /meta/version")).toHaveLength(polls);
  });

  it("a suspension seen by the refresh replaces the status", async () => {
    signedInAs();
    await mount();
    server.on("GET /account/status", () => jsonResponse(activeStatus({ status: "suspended" })));
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(account.accountStatus?.status).toBe("suspended");
  });

  it.each([
    ["a new role is taken and stored", { ...TEST_USER, role: "demo" }, "demo"],
    ["another user's record is ignored", { ...TEST_USER, id: 99, role: "admin" }, "user"],
    ["a malformed record is ignored", { name: "x" }, "user"],
  ])("the user record the refresh brings: %s", async (_name, record, role) => {
    signedInAs();
    await mount();
    server.on("GET /account/status", () => jsonResponse(activeStatus({ user: record as typeof TEST_USER })));
    await act(async () => {
      await account.refreshAccountStatus();
    });
    expect(account.user?.role).toBe(role);
    expect(JSON.parse(localStorage.getItem(USER_KEY) ?? "null")).toMatchObject({ id: TEST_USER.id, role });
  });

  it.each([
    ["401 signs the user out", 401, true],
    ["403 keeps the previous status", 403, false],
    ["500 keeps the previous status", 500, false],
  ])("%s", async (_name, status, signsOut) => {
    signedInAs();
    await mount();
    server.on("GET /account/status", errorAnswer(status, "x", "No"));
    await act(async () => {
      await account.refreshAccountStatus();
    });
    expect(account.user === null).toBe(signsOut);
    expect(getJwt() === null).toBe(signsOut);
    if (!signsOut) expect(account.accountStatus?.status).toBe("active");
  });

  it("drops an answer that arrives after the user signed out", async () => {
    signedInAs();
    await mount();
    let answer: (r: Response) => void = () => {};
    server.on("GET /account/status", () => new Promise((resolve) => (answer = resolve)));
    const pending = account.refreshAccountStatus();
    act(() => account.logout());
    answer(jsonResponse(activeStatus({ status: "suspended" })));
    await act(async () => {
      await pending;
    });
    expect(account.accountStatus).toBeNull();
    expect(localStorage.getItem(STATUS_KEY)).toBeNull();
  });
});

describe("broadcasts and favourite market", () => {
  const withBroadcasts: AccountStatus = activeStatus({
    broadcasts: [
      { id: 1, type: "promo", title: "A", body: "a" },
      { id: 2, type: "alert", title: "B", body: "b" },
    ],
  });

  it.each([
    ["succeeds", () => jsonResponse({ ok: true })],
    ["fails", () => jsonResponse({ error: { message: "x" } }, 500)],
  ])("dismissing removes the broadcast locally when the server call %s", async (_name, answer) => {
    signedInAs();
    server.on("GET /account/status", () => jsonResponse(withBroadcasts));
    server.on("POST /broadcasts/dismiss", answer);
    await mount();
    await act(async () => {
      await account.dismissBroadcast(1);
    });
    expect(server.calls("POST /broadcasts/dismiss")[0]?.json).toEqual({ broadcast_id: 1 });
    expect(account.accountStatus?.broadcasts.map((b) => b.id)).toEqual([2]);
    expect(JSON.parse(localStorage.getItem(STATUS_KEY) ?? "null").broadcasts).toHaveLength(1);
  });

  it("sets the favourite market at once and keeps it when the server fails", async () => {
    signedInAs();
    server.on("POST /dashboard/favorite_symbol", () => Promise.reject(new TypeError("offline")));
    await mount();
    await act(async () => {
      await account.setFavoriteSymbol("CRASH1000");
    });
    expect(account.accountStatus?.favorite_symbol).toBe("CRASH1000");
  });
});

describe("viewing as a user", () => {
  const viewedStatus = activeStatus({ favorite_symbol: "BOOM300N" });

  // What the operator's own session had stored before the viewing began.
  let before: ReturnType<typeof storedSession>;

  async function adminViewingUser(): Promise<void> {
    signedInAs(TEST_ADMIN, "jwt-admin");
    await mount();
    before = storedSession();
    act(() => account.startImpersonating(TEST_USER, "jwt-viewed", viewedStatus));
  }

  function storedSession() {
    return {
      jwt: localStorage.getItem("varnel_jwt"),
      user: JSON.parse(localStorage.getItem(USER_KEY) ?? "null") as unknown,
      status: localStorage.getItem(STATUS_KEY),
    };
  }

  it("shows the user while the operator's own session stays the stored one", async () => {
    await adminViewingUser();
    expect(account.impersonating).toEqual({ adminUser: TEST_ADMIN });
    expect(account.user).toEqual(TEST_USER);
    expect(account.accountStatus).toEqual(viewedStatus);
    expect(getJwt()).toBe("jwt-viewed");
    expect(before).toMatchObject({ jwt: "jwt-admin", user: TEST_ADMIN });
    expect(storedSession()).toEqual(before);
    expect(sessionStorage.length).toBe(0);
  });

  it("refreshes the viewed user's status with the viewing token and never stores it", async () => {
    await adminViewingUser();
    server.on("GET /account/status", () =>
      jsonResponse(activeStatus({ favorite_symbol: "CRASH1000", user: { ...TEST_USER, role: "demo" } })),
    );
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(server.calls("GET /account/status").at(-1)?.headers.Authorization).toBe("Bearer jwt-viewed");
    expect(account.accountStatus?.favorite_symbol).toBe("CRASH1000");
    expect(account.user).toEqual({ ...TEST_USER, role: "demo" });
    expect(storedSession()).toEqual(before);
  });

  it("returns to the console when the server refuses the viewing token, without signing out", async () => {
    await adminViewingUser();
    server.on("GET /account/status", () => jsonResponse({ error: "viewing_expired", message: "Viewing ended" }, 401));
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(account.impersonating).toBeNull();
    expect(account.user).toEqual(TEST_ADMIN);
    expect(getJwt()).toBe("jwt-admin");
    expect(storedSession()).toEqual(before);
  });

  it("stop returns to the operator and the operator's own status", async () => {
    await adminViewingUser();
    act(() => account.stopImpersonating());
    expect(account.impersonating).toBeNull();
    expect(account.user).toEqual(TEST_ADMIN);
    expect(account.accountStatus).toEqual(activeStatus());
    expect(getJwt()).toBe("jwt-admin");
    expect(storedSession()).toEqual(before);
  });

  it("refuses to start for anyone but a signed-in operator, or twice", async () => {
    signedInAs(TEST_USER, "jwt-user");
    await mount();
    expect(() => account.startImpersonating(TEST_ADMIN, "jwt-x", null)).toThrow();
    expect(getJwt()).toBe("jwt-user");
    cleanup();
    await adminViewingUser();
    expect(() => account.startImpersonating(TEST_USER, "jwt-other", null)).toThrow();
    expect(getJwt()).toBe("jwt-viewed");
  });

  it("returning ends the viewing token on the server, asked with the operator's own token", async () => {
    await adminViewingUser();
    act(() => account.stopImpersonating());
    await settle();
    const ended = server.calls("POST /admin/user/impersonate/end");
    expect(ended).toHaveLength(1);
    expect(ended[0]?.headers.Authorization).toBe("Bearer jwt-admin");
    expect(ended[0]?.json).toEqual({ user_id: TEST_USER.id });
  });

  it("signing out while viewing ends the viewing; the next sign-in has none", async () => {
    await adminViewingUser();
    act(() => account.logout());
    await settle();
    // The operator's sessions end on the server, and with them every viewing token.
    expect(server.calls("POST /auth/logout").map((r) => r.headers.Authorization)).toEqual(["Bearer jwt-admin"]);
    expect(account.impersonating).toBeNull();
    expect(getJwt()).toBeNull();
    await act(async () => {
      await account.login("ada@example.com", "Secret#1");
    });
    expect(account.impersonating).toBeNull();
    expect(account.user).toEqual(TEST_USER);
    expect(getJwt()).toBe("jwt-user");
  });

  it("a restart after closing the window while viewing is the operator's own console session", async () => {
    await adminViewingUser();
    cleanup();
    render(
      <AccountProvider>
        <Probe />
      </AccountProvider>,
    );
    await settle();
    expect(account.impersonating).toBeNull();
    expect(account.user).toEqual(TEST_ADMIN);
    expect(getJwt()).toBe("jwt-admin");
  });
});
