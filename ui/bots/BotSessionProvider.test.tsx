import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MARKETS } from "../broker/constants";
import { MemoryStorage } from "../vendor/apiMemoryStorage";
import { useBots } from "./botContext";
import { BOT_CONFIG_KEY, BOT_RUN_KEY, localRunStore, readStoredConfig } from "./botStorage";
import {
  APP_CLOSED_REASON,
  BotSessionProvider,
  DETACHED_REASON,
  REPLACED_REASON,
  SIGNED_OUT_REASON,
  STOPPED_BY_USER_REASON,
} from "./BotSessionProvider";
import type {
  BotConfig,
  BotContextValue,
  BotFactory,
  BotListener,
  BotRunRecord,
  BotSessionDeps,
  BotSessionLike,
  BotSnapshot,
  BotState,
} from "./botTypes";

const boom500 = MARKETS[1];
if (boom500 === undefined) throw new Error("no markets");

/** Every call to any fake bot, in order, tagged with the bot's sku. */
let allCalls: string[] = [];

/** A bot that does what it is told and records it; `emit` stands for the engine's own changes. */
class FakeBot implements BotSessionLike {
  readonly calls: string[] = [];
  private readonly listeners = new Set<BotListener>();
  private state: BotState = "idle";
  private pl = 0;

  constructor(
    readonly config: Pick<BotConfig, "sku" | "strategyType" | "params" | "symbol">,
    readonly deps: BotSessionDeps,
    private readonly loginId: string | null,
    restored = false,
  ) {
    if (restored) this.state = "paused";
  }

  snapshot(): BotSnapshot {
    const { sku, strategyType, params, symbol } = this.config;
    return {
      sku,
      name: sku,
      strategyType,
      symbol,
      params: params ?? {},
      state: this.state,
      pl: this.pl,
      trades: [],
      activity: [],
      blocked: false,
      blockedReason: null,
      pausedAt: null,
      reconciled: false,
      simulated: false,
      loginId: this.loginId,
    };
  }

  subscribe(listener: BotListener) {
    this.listeners.add(listener);
    listener(this.snapshot());
    return () => this.listeners.delete(listener);
  }

  emit(change: { state?: BotState; pl?: number }): void {
    this.state = change.state ?? this.state;
    this.pl = change.pl ?? this.pl;
    for (const listener of [...this.listeners]) listener(this.snapshot());
  }

  log(): void {}
  private record(call: string): void {
    this.calls.push(call);
    allCalls.push(`${this.config.sku} ${call}`);
  }

  start(): void {
    this.record("start");
    // Like the engine, a bot names its run when it starts.
    this.deps.newSessionId();
    this.emit({ state: "running" });
  }
  stop(reason?: string): void {
    this.record(`stop: ${reason}`);
    this.emit({ state: "stopped" });
  }
  resume(): void {
    this.record("resume");
  }
  pause(): void {
    this.record("pause");
  }
}

function fakeFactory(loginId: () => string | null) {
  const made: FakeBot[] = [];
  const factory: BotFactory = {
    create: (config, deps) => {
      const bot = new FakeBot(config, deps, loginId());
      made.push(bot);
      return bot;
    },
    restore: (record, deps) => {
      const bot = new FakeBot(record.config, deps, record.loginId, true);
      made.push(bot);
      return bot;
    },
  };
  return { factory, made };
}

const config: BotConfig = {
  sku: "bot-rebound-planner",
  name: "Rebound Planner",
  strategyType: "rebound_planner",
  params: { baseStake: "2" } as unknown as BotConfig["params"],
  symbol: boom500,
  currency: "USD",
  sessionLimits: { target: 5, limit: 10 },
};

const record = (over: Partial<BotRunRecord> = {}): BotRunRecord => ({
  sessionId: "run-1",
  config: { sku: "bot-drift-follower", strategyType: "drift_follower", params: { stake: 2 }, symbol: boom500, currency: "USD" },
  loginId: "CR100001",
  vendorUserId: 7,
  startedAt: 1_760_000_000_000,
  phase: "running",
  trades: [],
  ...over,
});

let storage: MemoryStorage;
let ctx: BotContextValue;
let made: FakeBot[];
let factory: BotFactory;
let depsAsked: { simulated: boolean }[];
let login: string | null;

function Probe() {
  ctx = useBots();
  return null;
}

function provider(props: { userId?: number | null; loginId?: string | null } = {}) {
  const { userId = 7, loginId = "CR100001" } = props;
  login = loginId;
  const deps = (asked: { simulated: boolean }) => {
    depsAsked.push(asked);
    return { runStore: localRunStore(storage), loginId: () => login, newSessionId: () => "run-1" } as unknown as BotSessionDeps;
  };
  return (
    <BotSessionProvider factory={factory} deps={deps} userId={userId} loginId={loginId} storage={storage}>
      <Probe />
    </BotSessionProvider>
  );
}

function bot(index: number): FakeBot {
  const found = made[index];
  if (found === undefined) throw new Error(`no bot ${index}`);
  return found;
}

beforeEach(() => {
  storage = new MemoryStorage();
  depsAsked = [];
  allCalls = [];
  ({ factory, made } = fakeFactory(() => login));
});

describe("attaching", () => {
  it("creates the bot from the configuration with numeric parameters, stores it and starts it", () => {
    render(provider());
    let returned: BotSessionLike | undefined;
    act(() => {
      returned = ctx.attachBot({ ...config, simulated: true });
    });
    expect(returned).toBe(bot(0));
    expect(bot(0).config.params).toMatchObject({ baseStake: 2, multiplier: 300 });
    expect(bot(0).calls).toEqual(["start"]);
    expect(depsAsked).toEqual([{ simulated: true }]);
    expect(ctx.activeBot).toMatchObject({ sku: "bot-rebound-planner", state: "running" });
    expect(ctx.savedConfig).toEqual(readStoredConfig(storage));
    expect(ctx.savedConfig).toMatchObject({ sku: "bot-rebound-planner", simulated: true });
  });

  it("replaces the attached bot, stopping it first; only the new bot's snapshots reach the screens", () => {
    render(provider());
    act(() => void ctx.attachBot(config));
    act(() => void ctx.attachBot({ ...config, sku: "bot-drift-follower", strategyType: "drift_follower" }));
    expect(allCalls).toEqual([
      "bot-rebound-planner start",
      `bot-rebound-planner stop: ${REPLACED_REASON}`,
      "bot-drift-follower start",
    ]);
    expect(ctx.activeBot?.sku).toBe("bot-drift-follower");

    act(() => bot(0).emit({ pl: -3 }));
    expect(ctx.activeBot).toMatchObject({ sku: "bot-drift-follower", pl: 0 });
    act(() => bot(1).emit({ pl: 1.5 }));
    expect(ctx.activeBot?.pl).toBe(1.5);
  });

  it("stores every run of the bot under the user who attached it", () => {
    render(provider({ userId: 7 }));
    act(() => void ctx.attachBot(config));
    bot(0).deps.runStore.write(record({ vendorUserId: null }));
    expect(localRunStore(storage).read()?.vendorUserId).toBe(7);
  });
});

describe("stopping, pausing and detaching", () => {
  it("stops with the reason given, or by the user; forgets the stored configuration and keeps showing the bot", () => {
    render(provider());
    act(() => void ctx.attachBot(config));
    act(() => ctx.stopBot());
    expect(bot(0).calls.at(-1)).toBe(`stop: ${STOPPED_BY_USER_REASON}`);
    expect(storage.getItem(BOT_CONFIG_KEY)).toBeNull();
    expect(ctx.savedConfig).toBeNull();
    expect(ctx.activeBot?.state).toBe("stopped");

    act(() => void ctx.attachBot(config));
    act(() => ctx.stopBot("Stopped from Trade screen"));
    expect(bot(1).calls.at(-1)).toBe("stop: Stopped from Trade screen");
  });

  it("passes pause and resume to the attached bot", () => {
    render(provider());
    act(() => {
      ctx.pauseBot();
      ctx.resumeBot();
    });
    act(() => void ctx.attachBot(config));
    act(() => {
      ctx.pauseBot();
      ctx.resumeBot();
    });
    expect(bot(0).calls).toEqual(["start", "pause", "resume"]);
  });

  it("detaches: stops the bot, forgets it and the stored configuration", () => {
    render(provider());
    act(() => void ctx.attachBot(config));
    act(() => ctx.detachBot());
    expect(bot(0).calls.at(-1)).toBe(`stop: ${DETACHED_REASON}`);
    expect(ctx.activeBot).toBeNull();
    expect(ctx.savedConfig).toBeNull();
    expect(storage.getItem(BOT_CONFIG_KEY)).toBeNull();
    act(() => bot(0).emit({ pl: 2 }));
    expect(ctx.activeBot).toBeNull();
  });

  it("leaves the stored configuration when the bot stops by itself", () => {
    render(provider());
    act(() => void ctx.attachBot(config));
    act(() => bot(0).emit({ state: "stopped" }));
    expect(ctx.savedConfig?.sku).toBe("bot-rebound-planner");
  });

  it("reads the stored configuration when it starts", () => {
    storage.setItem(BOT_CONFIG_KEY, JSON.stringify({ sku: "bot-loss-shield", strategyType: "loss_shield", symbol: boom500 }));
    render(provider());
    expect(ctx.savedConfig).toMatchObject({ sku: "bot-loss-shield", params: { dailyLossLimit: 20, maxSessions: 6 } });
    expect(ctx.activeBot).toBeNull();
  });
});

describe("the signed-in user", () => {
  it.each([
    { name: "the same user and login", stored: record(), restored: true },
    { name: "another user", stored: record({ vendorUserId: 8 }), restored: false },
    { name: "another login of the same user", stored: record({ loginId: "VRTC200002" }), restored: false },
    { name: "a run of no known user", stored: record({ vendorUserId: null }), restored: false },
  ])("takes up a stored run of $name: $restored", ({ stored, restored }) => {
    localRunStore(storage).write(stored);
    const before = storage.getItem(BOT_RUN_KEY);
    render(provider({ userId: 7, loginId: "CR100001" }));
    expect(made).toHaveLength(restored ? 1 : 0);
    expect(storage.getItem(BOT_RUN_KEY)).toBe(before);
    if (!restored) return;
    expect(bot(0).calls).toEqual([]);
    expect(ctx.activeBot).toMatchObject({ sku: "bot-drift-follower", state: "paused" });
  });

  it("takes up the run once the login it was stored for is in use", () => {
    localRunStore(storage).write(record({ loginId: "VRTC200002" }));
    const view = render(provider({ loginId: null }));
    expect(made).toHaveLength(0);
    view.rerender(provider({ loginId: "VRTC200002" }));
    expect(made).toHaveLength(1);
    view.rerender(provider({ loginId: "VRTC200002" }));
    expect(made).toHaveLength(1);
  });

  it("attaches the newest of two stored runs and lets the older one close its trades in the background", () => {
    const store = localRunStore(storage);
    store.write(record({ sessionId: "run-old", phase: "stopping", startedAt: 1_000 }));
    store.write(record({ sessionId: "run-new", startedAt: 2_000 }));
    render(provider());
    expect(made).toHaveLength(2);
    expect(bot(0).calls).toEqual([]);
    expect(bot(1).calls).toEqual([`stop: ${REPLACED_REASON}`]);
    expect(ctx.activeBot?.state).toBe("paused");
  });

  it("does not take up the run of a replaced bot that this window still follows", () => {
    const view = render(provider());
    act(() => void ctx.attachBot(config));
    localRunStore(storage).write(record({ phase: "stopping" }));
    act(() => void ctx.attachBot({ ...config, sku: "bot-drift-follower" }));
    view.rerender(provider({ loginId: "CR100001" }));
    expect(made).toHaveLength(2);
  });

  it("takes up a run only once, also under the development double mount", () => {
    localRunStore(storage).write(record());
    render(<StrictMode>{provider()}</StrictMode>);
    expect(made).toHaveLength(1);
  });

  it("does not take up a run while the attached bot may be that run", () => {
    const view = render(provider());
    act(() => void ctx.attachBot(config));
    localRunStore(storage).write(record());
    act(() => bot(0).emit({ state: "stopped" }));
    view.rerender(provider({ loginId: "VRTC200002" }));
    view.rerender(provider({ loginId: "CR100001" }));
    expect(made).toHaveLength(1);
  });

  it("leaves the run stored when it cannot be taken up", () => {
    localRunStore(storage).write(record());
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    factory.restore = () => {
      throw new Error("bot engine not available");
    };
    render(provider());
    expect(ctx.activeBot).toBeNull();
    expect(localRunStore(storage).read()?.sessionId).toBe("run-1");
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it.each([
    { name: "signs out", next: null },
    { name: "is replaced by another user", next: 8 },
  ])("stops and forgets the bot when its user $name", ({ next }) => {
    const view = render(provider({ userId: 7 }));
    act(() => void ctx.attachBot(config));
    view.rerender(provider({ userId: next }));
    expect(bot(0).calls.at(-1)).toBe(`stop: ${SIGNED_OUT_REASON}`);
    expect(ctx.activeBot).toBeNull();
    expect(ctx.savedConfig).toBeNull();
  });

  it("keeps a stored configuration when a user signs in", () => {
    storage.setItem(BOT_CONFIG_KEY, JSON.stringify({ sku: "bot-loss-shield", strategyType: "loss_shield", symbol: boom500 }));
    const view = render(provider({ userId: null }));
    view.rerender(provider({ userId: 7 }));
    expect(ctx.savedConfig?.sku).toBe("bot-loss-shield");
  });
});

describe("going away", () => {
  it("stops the attached bot when the provider unmounts", async () => {
    const view = render(provider());
    act(() => void ctx.attachBot(config));
    view.unmount();
    await Promise.resolve();
    expect(bot(0).calls.at(-1)).toBe(`stop: ${APP_CLOSED_REASON}`);
    expect(readStoredConfig(storage)?.sku).toBe("bot-rebound-planner");
  });

  it("keeps the bot through the development double mount", async () => {
    localRunStore(storage).write(record());
    render(<StrictMode>{provider()}</StrictMode>);
    await Promise.resolve();
    expect(bot(0).calls).toEqual([]);
  });
});
