// Test helpers: a bot snapshot with chosen fields, and a bot context value whose operations are
// spies, handed to screens through BotContext.Provider.
import type { ReactNode } from "react";
import { vi } from "vitest";
import { MARKETS, type Market } from "../broker/constants";
import { BotContext } from "./botContext";
import type { BotContextValue, BotSessionLike, BotSnapshot } from "./botTypes";

export const BOOM500 = MARKETS[1] as Market;

export function botSnapshot(overrides: Partial<BotSnapshot> = {}): BotSnapshot {
  return {
    sku: "bot-rebound-planner",
    name: "Rebound Planner",
    strategyType: "rebound_planner",
    symbol: BOOM500,
    params: {},
    state: "running",
    pl: 0,
    trades: [],
    activity: [],
    blocked: false,
    blockedReason: null,
    pausedAt: null,
    reconciled: false,
    simulated: false,
    loginId: "VRTC200001",
    ...overrides,
  };
}

export type FakeBots = BotContextValue & {
  attachBot: ReturnType<typeof vi.fn<BotContextValue["attachBot"]>>;
  stopBot: ReturnType<typeof vi.fn<BotContextValue["stopBot"]>>;
  resumeBot: ReturnType<typeof vi.fn<BotContextValue["resumeBot"]>>;
  pauseBot: ReturnType<typeof vi.fn<BotContextValue["pauseBot"]>>;
  detachBot: ReturnType<typeof vi.fn<BotContextValue["detachBot"]>>;
};

export function fakeBots(activeBot: BotSnapshot | null = null): FakeBots {
  return {
    activeBot,
    savedConfig: null,
    attachBot: vi.fn<BotContextValue["attachBot"]>(() => ({}) as BotSessionLike),
    stopBot: vi.fn<BotContextValue["stopBot"]>(),
    resumeBot: vi.fn<BotContextValue["resumeBot"]>(),
    pauseBot: vi.fn<BotContextValue["pauseBot"]>(),
    detachBot: vi.fn<BotContextValue["detachBot"]>(),
  };
}

export function WithBots({ bots, children }: { bots: BotContextValue; children: ReactNode }) {
  return <BotContext.Provider value={bots}>{children}</BotContext.Provider>;
}
