import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { localRunStore } from "../bots/botStorage";
import type { BotFactory, BotRunRecord, BotSessionDeps, BotSessionLike } from "../bots/botTypes";
import { BrokerSessionContext, INERT_SESSION } from "../broker/BrokerContext";
import type { AuthRecord } from "../broker/sessionTypes";
import { MARKETS } from "../broker/constants";
import { subscribeSimCandles } from "../market/simMarket";
import type { AccountValue } from "../vendor/accountModel";
import { AccountContext } from "../vendor/AccountContext";
import { BotRoot } from "./BotRoot";

const boom500 = MARKETS[1];
if (boom500 === undefined) throw new Error("no markets");

const run: BotRunRecord = {
  sessionId: "run-1",
  config: { sku: "bot-drift-follower", strategyType: "drift_follower", symbol: boom500, currency: "USD", simulated: true },
  loginId: "CR100001",
  vendorUserId: 7,
  startedAt: 1_760_000_000_000,
  phase: "running",
  trades: [],
};

function tree(factory: BotFactory, activeLogin: string) {
  const account = { user: { id: 7 } } as unknown as AccountValue;
  const session = { ...INERT_SESSION, auth: { loginid: "CR100001" } as AuthRecord, activeLogin };
  return (
    <AccountContext.Provider value={account}>
      <BrokerSessionContext.Provider value={session}>
        <BotRoot factory={factory}>
          <p>shell</p>
        </BotRoot>
      </BrokerSessionContext.Provider>
    </AccountContext.Provider>
  );
}

describe("bot root", () => {
  it("takes up the signed-in user's stored run on the login in use, with deps that follow the login", async () => {
    localRunStore(localStorage).write(run);
    let given: BotSessionDeps | undefined;
    const bot = { subscribe: () => () => {}, snapshot: () => ({ state: "paused" }), stop: vi.fn() } as unknown as BotSessionLike;
    const factory: BotFactory = {
      create: vi.fn(),
      restore: vi.fn((_record: BotRunRecord, deps: BotSessionDeps) => {
        given = deps;
        return bot;
      }),
    };
    const view = render(tree(factory, "CR100001"));
    expect(factory.restore).toHaveBeenCalledTimes(1);
    expect(given?.loginId()).toBe("CR100001");
    // The stored run is a simulated bot's: it reads the simulated market.
    expect(given?.feeds.subscribeCandles).toBe(subscribeSimCandles);
    view.rerender(tree(factory, "VRTC200002"));
    expect(given?.loginId()).toBe("VRTC200002");
    view.unmount();
    await Promise.resolve();
    expect(bot.stop).toHaveBeenCalledWith("App closed");
  });
});
