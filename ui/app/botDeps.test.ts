import { describe, expect, it, vi } from "vitest";
import type { BotFeeds, BotRunStore, BotSessionDeps } from "../bots/botTypes";
import { getLatestPrice, subscribeCandles, subscribeTicks } from "../market/priceFeed";
import { getSimLatestPrice, subscribeSimCandles, subscribeSimTicks } from "../market/simMarket";
import { liveEngine } from "../trading/liveEngine";
import { simEngine } from "../trading/simEngine";
import { appBotPieces, botDepsFor, type BotDepsPieces } from "./botDeps";

const feeds = (): BotFeeds => ({ subscribeTicks: vi.fn(), getLatestPrice: vi.fn(), subscribeCandles: vi.fn() });

function pieces(lookup: BotDepsPieces["api"]["setupHunterSignalLookup"]): BotDepsPieces {
  return {
    simEngine: { name: "sim" } as unknown as BotSessionDeps["engine"],
    liveEngine: { name: "live" } as unknown as BotSessionDeps["engine"],
    simFeeds: feeds(),
    brokerFeeds: feeds(),
    broker: { onStatus: vi.fn(), send: vi.fn() },
    journal: { appendSession: vi.fn(), appendTradeHistory: vi.fn(), todaysSessions: vi.fn(), onSessionsChange: vi.fn() },
    api: { botEvent: vi.fn(() => Promise.resolve({})), setupHunterSignalLookup: lookup },
    sounds: { playPlacementChime: vi.fn(), playCloseSound: vi.fn() },
    timers: { now: () => 0, setTimeout: vi.fn(), clearTimeout: vi.fn() },
    runStore: () => ({}) as BotRunStore,
    newSessionId: () => "id",
  };
}

describe("bot deps", () => {
  it.each([
    { simulated: true, engine: "sim", feeds: "simFeeds" as const },
    { simulated: false, engine: "live", feeds: "brokerFeeds" as const },
  ])("simulated $simulated: the $engine engine and its own feeds", ({ simulated, engine, feeds: which }) => {
    const given = pieces(vi.fn());
    const deps = botDepsFor(() => "CR1", given)({ simulated });
    expect(deps.engine).toMatchObject({ name: engine });
    expect(deps.feeds).toBe(given[which]);
    expect(deps.loginId()).toBe("CR1");
  });

  it("wires the simulated market's feeds to simulated bots and the broker's to the others", () => {
    expect(appBotPieces.simEngine).toBe(simEngine);
    expect(appBotPieces.liveEngine).toBe(liveEngine);
    expect(appBotPieces.simFeeds).toEqual({
      subscribeTicks: subscribeSimTicks,
      getLatestPrice: getSimLatestPrice,
      subscribeCandles: subscribeSimCandles,
    });
    expect(appBotPieces.brokerFeeds).toEqual({ subscribeTicks, getLatestPrice, subscribeCandles });
  });

  it("tells the login in use when asked, not the one of the moment the deps were made", () => {
    let login: string | null = "CR1";
    const deps = botDepsFor(() => login, pieces(vi.fn()))({ simulated: false });
    login = "VRTC2";
    expect(deps.loginId()).toBe("VRTC2");
  });

  it.each([
    { name: "answers", lookup: () => Promise.resolve({ signal_event_id: 42 }), expected: { signal_event_id: 42 } },
    { name: "answers nothing", lookup: () => Promise.resolve(undefined), expected: null },
    { name: "fails", lookup: () => Promise.reject(new Error("offline")), expected: null },
  ])("the signal lookup that $name gives $expected", async ({ lookup, expected }) => {
    const deps = botDepsFor(() => null, pieces(lookup))({ simulated: false });
    await expect(deps.server.setupHunterSignalLookup("BOOM500", "up", 1_760_000_000)).resolves.toEqual(expected);
  });
});
