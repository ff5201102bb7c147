// The vendor client in Node against the real Varnel server on a free loopback port, with the broker
// simulator beside it (the server confirms broker links with it).
import { createHash } from "node:crypto";
import { createServer } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startBrokerSim, startServer, type StandIn } from "../test/standins";
import { ensureLocalStorage } from "./apiMemoryStorage";
import { ApiError, osPlatformOrUnknown, reviewImageUrl, serverApi, setApiBase, setJwt, type AuthAnswer } from "./serverApi";

ensureLocalStorage();

const USER_PASSWORD = "Seed#User123";
const DEMO_PASSWORD = "Seed#Demo123";
const ADMIN_PASSWORD = "Seed#Admin123";
// A 1 x 1 transparent PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

let server: StandIn;
let broker: StandIn;

beforeAll(async () => {
  broker = await startBrokerSim();
  server = await startServer(
    ["--user-password", USER_PASSWORD, "--demo-password", DEMO_PASSWORD, "--admin-password", ADMIN_PASSWORD],
    0,
    broker,
  );
  setApiBase(`${server.httpBase}/api`);
});

afterAll(async () => {
  setApiBase(null);
  setJwt(null);
  await server?.stop();
  await broker?.stop();
});

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error("expected the request to fail");
}

function answer<T>(value: T | null): T {
  if (value === null) throw new Error("the server sent no body");
  return value;
}

/** Signs a seeded broker login in through the simulator's OAuth flow and returns its access token. */
async function brokerAccessToken(login: "alice" | "bob"): Promise<string> {
  const verifier = "integration-test-verifier-0123456789-abcdefghij";
  const challenge = createHash("sha256").update(verifier).digest("base64url");
  const request = {
    response_type: "code",
    client_id: "vrnl7Qd2xK9mTa4Lp0Zc3",
    // The address the simulator registers for the local profile's client by default.
    redirect_uri: "http://127.0.0.1:8790/deriv-callback",
    scope: "trade",
    state: "integration",
    code_challenge: challenge,
    code_challenge_method: "S256",
  };
  const form = { "Content-Type": "application/x-www-form-urlencoded" };
  const approved = (await (
    await fetch(`${broker.httpBase}/oauth2/auth/approve`, {
      method: "POST",
      headers: form,
      body: new URLSearchParams({ ...request, login }),
    })
  ).json()) as { redirect_to: string };
  const code = new URL(approved.redirect_to).searchParams.get("code") ?? "";
  const tokens = (await (
    await fetch(`${broker.httpBase}/oauth2/token`, {
      method: "POST",
      headers: form,
      body: new URLSearchParams({
        grant_type: "authorization_code",
        client_id: request.client_id,
        code,
        redirect_uri: request.redirect_uri,
        code_verifier: verifier,
      }),
    })
  ).json()) as { access_token: string };
  return tokens.access_token;
}

async function signIn(email: string, password: string): Promise<AuthAnswer> {
  const auth = answer(await serverApi.login(email, password));
  setJwt(auth.token);
  return auth;
}

describe("account", () => {
  it("registers, signs in and reads the account status", async () => {
    setJwt(null);
    const registered = answer(await serverApi.register("new.trader@example.com", "New", "Trader", "Strong#Pass1"));
    expect(registered.token).not.toBe("");
    expect(registered.user).toMatchObject({ email: "new.trader@example.com", role: "user" });

    const auth = await signIn("new.trader@example.com", "Strong#Pass1");
    expect(auth.user.id).toBe(registered.user.id);

    const status = answer(await serverApi.accountStatus());
    expect(status.status).not.toBe("suspended");
    expect(Array.isArray(status.broadcasts)).toBe(true);
    expect(typeof status.favorite_symbol).toBe("string");
    expect(status.sim_account).toBeUndefined();
  });

  it("refuses a wrong password with the server's code and message", async () => {
    const error = await failure(serverApi.login("user@varnel.local", "Wrong#Pass1"));
    expect(error).toMatchObject({ status: 401, code: "invalid_credentials", message: "Invalid email or password" });
    expect(error.data).toEqual({ error: { code: "invalid_credentials", message: "Invalid email or password" } });
  });

  it("refuses a second account on the same address", async () => {
    const error = await failure(serverApi.register("user@varnel.local", "A", "B", "Strong#Pass1"));
    expect(error).toMatchObject({ status: 409, code: "email_taken" });
  });

  it("answers the status request without a JWT with 401", async () => {
    setJwt(null);
    const error = await failure(serverApi.accountStatus());
    expect(error.status).toBe(401);
  });

  it("gives a demo-role user the simulated accounts", async () => {
    await signIn("demo@varnel.local", DEMO_PASSWORD);
    const status = answer(await serverApi.accountStatus());
    expect(status.sim_account).toMatchObject({ currency: expect.any(String), real_balance: expect.any(Number) });
  });

  it("records acceptance of the terms in force", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    const terms = answer(await serverApi.documentsGet("terms"));
    expect(terms.content).not.toBe("");
    expect(terms.accepted).toBe(false);
    await serverApi.documentsAccept(terms.version);
    expect(answer(await serverApi.documentsGet("terms")).accepted).toBe(true);
  });

  it("checks for updates with the host's platform, or unknown outside the host", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    const update = answer(await serverApi.updatesCheck("0.3.0", osPlatformOrUnknown()));
    expect(update.version === undefined || typeof update.version === "string").toBe(true);
    const error = await failure(serverApi.updatesCheck("not a version", "linux"));
    expect(error).toMatchObject({ status: 400, code: "invalid_field" });
  });

  it("reads the configuration version without a session", async () => {
    setJwt(null);
    const meta = answer(await serverApi.metaVersion());
    expect(typeof meta.config_version).toBe("number");
  });
});

describe("broker link", () => {
  const ALICE = [
    { loginid: "CR100001", is_virtual: false, currency: "USD" },
    { loginid: "VRTC200001", is_virtual: true, currency: "USD" },
  ];

  it("links the accounts the broker confirms for the access token", async () => {
    setJwt(null);
    await serverApi.register("broker.owner@example.com", "Broker", "Owner", "Strong#Pass1");
    await signIn("broker.owner@example.com", "Strong#Pass1");
    const token = await brokerAccessToken("alice");
    await expect(serverApi.derivBind(ALICE, token, "alice@example.com")).resolves.toMatchObject({ ok: true });
    expect(answer(await serverApi.derivStatus())).toMatchObject({ attempts_used: 0, attempts_remaining: 3 });
  });

  it("refuses accounts the broker does not list for the token", async () => {
    setJwt(null);
    await serverApi.register("broker.intruder@example.com", "Broker", "Intruder", "Strong#Pass1");
    await signIn("broker.intruder@example.com", "Strong#Pass1");
    const error = await failure(serverApi.derivBind(ALICE, await brokerAccessToken("bob")));
    expect(error).toMatchObject({
      status: 403,
      code: "deriv_account_unverified",
      message: "Deriv did not confirm these accounts for your login - reconnect your Deriv account",
    });
  });

  it("refuses a token the broker does not accept", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    const error = await failure(serverApi.derivBind(ALICE, "not-a-broker-token"));
    expect(error).toMatchObject({ status: 401, code: "deriv_token_invalid" });
  });
});

describe("trading journal and presence", () => {
  it("returns logged sessions newest first, optional members only where sent", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    await serverApi.sessionLog("Boom 500", 3, -1.5, null, false, null);
    await serverApi.sessionLog("Crash 1000", 1, 2.25, "bot-setup-hunter", true, undefined);

    const log = answer(await serverApi.getSessionLog());
    const [newest, older] = log.sessions;
    expect(newest).toMatchObject({ symbol: "Crash 1000", trades: 1, result: 2.25, botSku: "bot-setup-hunter", simulated: true });
    expect(older).toMatchObject({ symbol: "Boom 500", trades: 3, result: -1.5 });
    expect(older?.botSku).toBeUndefined();
    expect(older?.signalEventId).toBeUndefined();
    expect(older?.simulated).toBeFalsy();
    expect(answer(await serverApi.getSessionLog(1)).sessions).toHaveLength(1);
  });

  it("lists the bot catalogue and hands out a Telegram link for a signal robot", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    const bots = answer(await serverApi.botsManifest()).bots;
    const robot = bots.find((b) => b.type === "bot");
    if (!robot) throw new Error("the catalogue holds no bot");
    const subscribe = answer(await serverApi.telegramSignalSubscribe(robot.sku));
    expect(subscribe.already_subscribed).toBe(false);
    expect(subscribe.deep_link).toMatch(/^https:\/\/t\.me\//);
    expect(answer(await serverApi.telegramSignalSubscriptions()).subscribed).not.toContain(robot.sku);
  });

  it("accepts presence beats with and without a broker summary, and the goodbye", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    await expect(serverApi.presenceBeat("0b7e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b", "active", null)).resolves.toBeDefined();
    await serverApi.presenceBeat("0b7e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b", "idle", {
      loginid: "CR100",
      real_balance: 12.5,
      real_currency: "USD",
      demo_balance: null,
    });
    await serverApi.presenceBye("0b7e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b");
  });

  it("settles simulated trades for a demo-role user and refuses them for others", async () => {
    await signIn("demo@varnel.local", DEMO_PASSWORD);
    const before = answer(await serverApi.accountStatus()).sim_account;
    const settled = answer(await serverApi.simSettle("demo", [{ local_contract_id: "sim-1", profit: 1.25 }]));
    expect(settled.sim_account.demo_balance).toBeCloseTo((before?.demo_balance ?? 0) + 1.25, 6);

    await signIn("user@varnel.local", USER_PASSWORD);
    const error = await failure(serverApi.simSettle("demo", [{ local_contract_id: "sim-2", profit: 1 }]));
    expect(error).toMatchObject({ status: 403, code: "not_simulated" });
  });
});

describe("support and reviews", () => {
  it("creates a conversation, sends a message and a reply, and polls them back", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    const conversation = answer(await serverApi.supportConversationCreate("Deposit question"));
    const first = answer(await serverApi.supportSend(conversation.id, "Hello\nsupport", null));
    expect(first).toMatchObject({ conversation_id: conversation.id, direction: "out", body: "Hello\nsupport" });
    expect(first.reply_preview).toBeUndefined();
    const reply = answer(await serverApi.supportSend(conversation.id, "One more thing", first.id));
    expect(reply.reply_preview).toMatchObject({ id: first.id, direction: "out" });

    await serverApi.supportConversationRename(conversation.id, "Deposits");
    const list = answer(await serverApi.supportConversations()).conversations ?? [];
    expect(list.find((c) => c.id === conversation.id)).toMatchObject({ title: "Deposits", preview: "One more thing" });

    const poll = answer(await serverApi.supportPoll());
    expect((poll.messages ?? []).map((m) => m.id)).toEqual(expect.arrayContaining([first.id, reply.id]));
    await serverApi.supportMarkRead(conversation.id);
  });

  it("submits a review with a photo that loads from its public address without a JWT", async () => {
    await signIn("user@varnel.local", USER_PASSWORD);
    const photo = new File([PNG], "shot.png", { type: "image/png" });
    await serverApi.reviewSubmit(5, "Fast and clear", photo);

    const mine = answer(await serverApi.reviewMine()).review;
    expect(mine).toMatchObject({ rating: 5, body: "Fast and clear", status: "pending" });
    const imagePath = mine?.image_path;
    if (!imagePath) throw new Error("the review has no photo");
    const image = await fetch(reviewImageUrl(imagePath));
    expect(image.status).toBe(200);
    expect(Buffer.from(await image.arrayBuffer()).equals(PNG)).toBe(true);

    // Pending reviews are not public, and a second one is refused while the first is pending.
    const publicList = answer(await serverApi.reviews()).reviews ?? [];
    expect(publicList.some((r) => r.id === mine?.id)).toBe(false);
    const error = await failure(serverApi.reviewSubmit(4, "Again", null));
    expect(error).toMatchObject({ status: 409, code: "review_exists" });
  });

  it("refuses a review without stars with the server's message", async () => {
    await signIn("demo@varnel.local", DEMO_PASSWORD);
    const error = await failure(serverApi.reviewSubmit(0, "No stars", null));
    expect(error).toMatchObject({ status: 400, code: "invalid_rating", message: "Choose a star rating" });
  });
});

describe("unreachable server", () => {
  it("fails with network_error on a closed loopback port", async () => {
    const port = await new Promise<number>((resolve) => {
      const probe = createServer();
      probe.listen(0, "127.0.0.1", () => {
        const address = probe.address();
        probe.close(() => resolve(typeof address === "object" && address ? address.port : 0));
      });
    });
    setApiBase(`http://127.0.0.1:${port}/api`);
    try {
      const error = await failure(serverApi.metaVersion());
      expect(error).toMatchObject({ status: 0, code: "network_error", message: "Could not reach the Varnel server" });
    } finally {
      setApiBase(`${server.httpBase}/api`);
    }
  });
});
