import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CONFIG } from "../config";
import { installFakeFetch, onlyRequest, type RecordedRequest } from "./apiFakeFetch";
import { reviewImageUrl, serverApi, setJwt } from "./serverApi";

const BASE = CONFIG.serverApiBase;
let requests: RecordedRequest[];

beforeEach(() => {
  setJwt("jwt-user");
  requests = installFakeFetch();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

async function sent(call: () => Promise<unknown>): Promise<RecordedRequest> {
  await call();
  const request = onlyRequest(requests);
  requests.length = 0;
  return request;
}

describe("serverApi bodies", () => {
  it.each([
    {
      name: "sessionLog leaves out an absent bot, simulated false and no signal event",
      call: () => serverApi.sessionLog("Boom 500", 3, -1.25, undefined, false, null),
      body: { symbol: "Boom 500", trades: 3, result: -1.25 },
    },
    {
      name: "sessionLog keeps a result of 0 and sends the optional members when given",
      call: () => serverApi.sessionLog("Crash 1000", 1, 0, "bot-setup-hunter", true, 42),
      body: { symbol: "Crash 1000", trades: 1, result: 0, bot_sku: "bot-setup-hunter", simulated: true, signal_event_id: 42 },
    },
    {
      name: "sessionLog sends the session's own id when given",
      call: () => serverApi.sessionLog("Boom 300", 2, 1.5, null, false, null, "3f2a-77"),
      body: { symbol: "Boom 300", trades: 2, result: 1.5, session_id: "3f2a-77" },
    },
    {
      name: "derivBind sends the broker token as proof and leaves out an empty email",
      call: () => serverApi.derivBind([{ loginid: "CR1", is_virtual: false, currency: "USD" }], "a1-token", ""),
      body: { accounts: [{ loginid: "CR1", is_virtual: false, currency: "USD" }], access_token: "a1-token" },
    },
    {
      name: "derivSync sends absent balances as null",
      call: () => serverApi.derivSync("CR1", null, null, 10000),
      body: { loginid: "CR1", real_balance: null, real_currency: null, demo_balance: 10000 },
    },
    {
      name: "presenceBeat leaves out a missing broker summary",
      call: () => serverApi.presenceBeat("dev-1", "idle", null),
      body: { fingerprint: "dev-1", state: "idle" },
    },
    {
      name: "supportSend leaves out a missing reply",
      call: () => serverApi.supportSend(7, "hello", undefined),
      body: { conversation_id: 7, body: "hello" },
    },
    {
      name: "adminUserDelete carries the confirmation word",
      call: () => serverApi.adminUserDelete(9),
      body: { user_id: 9, confirm: "DELETE" },
    },
    {
      name: "adminSimAccountUpdate puts user_id first and lets no field replace it",
      call: () => serverApi.adminSimAccountUpdate(5, { real_loginid: "SR5", user_id: 6 } as never),
      body: { user_id: 5, real_loginid: "SR5" },
    },
    {
      name: "adminUserImpersonateEnd names the user viewed",
      call: () => serverApi.adminUserImpersonateEnd(9),
      body: { user_id: 9 },
    },
    {
      name: "adminUserImpersonateEnd sends no user when none is known",
      call: () => serverApi.adminUserImpersonateEnd(null),
      body: {},
    },
    {
      name: "adminTestEmail names the recipient to",
      call: () => serverApi.adminTestEmail("ops@example.com"),
      body: { to: "ops@example.com" },
    },
  ])("$name", async ({ call, body }) => {
    const request = await sent(call);
    expect(request.method).toBe("POST");
    expect(request.json).toStrictEqual(body);
  });

  it("sends the sim account members after user_id in order", async () => {
    const request = await sent(() => serverApi.adminSimAccountUpdate(5, { demo_loginid: "SV5", demo_balance: 1 }));
    expect(request.body).toBe('{"user_id":5,"demo_loginid":"SV5","demo_balance":1}');
  });
});

describe("serverApi queries", () => {
  it.each([
    { call: () => serverApi.adminUsers("", 1), path: "/admin/users" },
    { call: () => serverApi.adminUsers(undefined), path: "/admin/users" },
    { call: () => serverApi.adminUsers("john doe", 2), path: "/admin/users?search=john+doe&page=2" },
    { call: () => serverApi.adminUsers("a&b=c", 1), path: "/admin/users?search=a%26b%3Dc" },
    { call: () => serverApi.adminUsers("", 3), path: "/admin/users?page=3" },
    { call: () => serverApi.adminDerivConnections("CR 1", 2), path: "/admin/deriv/connections?search=CR+1&page=2" },
    { call: () => serverApi.adminSimAccounts("", 1), path: "/admin/sim/accounts" },
    { call: () => serverApi.adminReviews(undefined), path: "/admin/reviews" },
    { call: () => serverApi.adminReviews("pending"), path: "/admin/reviews?status=pending" },
    { call: () => serverApi.getSessionLog(), path: "/session/log?limit=300" },
    { call: () => serverApi.documentsGet("terms"), path: "/documents?key=terms" },
    { call: () => serverApi.adminUserDetail(12), path: "/admin/user/detail?user_id=12" },
    {
      call: () => serverApi.updatesCheck("0.3.0", "win 32/x"),
      path: "/updates/check?current_version=0.3.0&platform=win%2032%2Fx",
    },
    {
      call: () => serverApi.setupHunterSignalLookup("BOOM500", "up", 1700000000),
      path: "/setuphunter/signal-lookup?symbol=BOOM500&direction=up&trigger_epoch=1700000000",
    },
  ])("requests $path", async ({ call, path }) => {
    const request = await sent(call);
    expect(request.method).toBe("GET");
    expect(request.url).toBe(BASE + path);
  });
});

describe("serverApi authorisation", () => {
  it.each([
    ["register", () => serverApi.register("a@b.c", "A", "B", "pw")],
    ["login", () => serverApi.login("a@b.c", "pw")],
    ["forgotPassword", () => serverApi.forgotPassword("a@b.c")],
    ["verifyResetCode", () => serverApi.verifyResetCode("a@b.c", "012345")],
    ["resetPassword", () => serverApi.resetPassword("rt", "pw")],
    ["metaVersion", () => serverApi.metaVersion()],
    ["metaDetectCountry", () => serverApi.metaDetectCountry()],
    ["metaContacts", () => serverApi.metaContacts()],
  ])("%s never carries the stored JWT", async (_name, call) => {
    expect((await sent(call)).headers.Authorization).toBeUndefined();
  });

  it.each([
    ["accountStatus", () => serverApi.accountStatus()],
    ["authRefresh", () => serverApi.authRefresh()],
    ["authLogout", () => serverApi.authLogout()],
    ["documentsAccept", () => serverApi.documentsAccept(2)],
    ["adminStats", () => serverApi.adminStats()],
  ])("%s carries the stored JWT", async (_name, call) => {
    expect((await sent(call)).headers.Authorization).toBe("Bearer jwt-user");
  });

  it("sends the register body with the server's member names", async () => {
    const request = await sent(() => serverApi.register("a@b.c", "Ann", "Lee", "Secret#1"));
    expect(request.url).toBe(`${BASE}/auth/register`);
    expect(request.json).toStrictEqual({ email: "a@b.c", first_name: "Ann", last_name: "Lee", password: "Secret#1" });
  });
});

describe("reviewSubmit", () => {
  it("uploads rating and body, and the image only when given", async () => {
    const image = new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" });
    const withImage = await sent(() => serverApi.reviewSubmit(4, "Great", image));
    const withoutImage = await sent(() => serverApi.reviewSubmit(5, "Fine", null));

    expect(withImage.url).toBe(`${BASE}/reviews/submit`);
    expect(withImage.headers).toEqual({ Authorization: "Bearer jwt-user" });
    const form = withImage.body as FormData;
    expect(form.get("rating")).toBe("4");
    expect(form.get("body")).toBe("Great");
    expect(form.get("image")).toBeInstanceOf(Blob);
    expect((withoutImage.body as FormData).has("image")).toBe(false);
  });

  it("builds the address of an uploaded image under the API base", () => {
    expect(reviewImageUrl("ab12.png")).toBe(`${BASE}/uploads/reviews/ab12.png`);
  });
});
