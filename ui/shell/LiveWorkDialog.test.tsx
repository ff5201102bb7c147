import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LiveWorkDialog } from "./LiveWorkDialog";
import { liveWorkLabels, liveWorkText, type LiveWorkAction } from "./liveWorkTexts";
import type { ShellLiveTradesSummary } from "./shellSeams";

const TRADES: ShellLiveTradesSummary = { count: 3, markets: ["Boom 500", "Crash 1000"] };
const ONE_TRADE: ShellLiveTradesSummary = { count: 1, markets: ["Crash 500"] };
const BOT_ONLY: ShellLiveTradesSummary = {
  count: 0,
  markets: [],
  bot: { name: "Drift Follower", running: true, openTrades: 2, markets: ["Boom 500"] },
};
const BOTH: ShellLiveTradesSummary = { ...TRADES, bot: BOT_ONLY.bot };
const SHIELD: ShellLiveTradesSummary = {
  count: 0,
  markets: [],
  bot: { name: "Loss Shield", running: true, openTrades: 0, markets: [] },
};
const STOPPING: ShellLiveTradesSummary = {
  count: 0,
  markets: [],
  bot: { name: "Drift Follower", running: false, openTrades: 1, markets: ["Boom 500"] },
};

describe("the words of the question before leaving live work", () => {
  it.each<[string, ShellLiveTradesSummary, LiveWorkAction, string]>([
    [
      "trades, signing out",
      TRADES,
      "logout",
      "You have 3 live trades on Boom 500, Crash 1000. They stay open at Deriv after you sign out, and their session target and loss limit stop being watched.",
    ],
    [
      "a bot and trades, signing out",
      BOTH,
      "logout",
      "You have 3 live trades on Boom 500, Crash 1000. The bot Drift Follower is running, with 2 open trades on Boom 500. " +
        "Your trades stay open at Deriv after you sign out, and their session target and loss limit stop being watched. Drift Follower stops when you sign out.",
    ],
    [
      "a bot and trades, switching account",
      BOTH,
      "switch",
      "You have 3 live trades on Boom 500, Crash 1000. The bot Drift Follower is running, with 2 open trades on Boom 500. " +
        "If you switch anyway, your trades stay open and keep their own take profit and stop loss at Deriv, but their session target and loss limit are not watched until you switch back. " +
        "Drift Follower pauses while you use the other account and resumes by itself when you switch back.",
    ],
    [
      "one trade, switching account",
      ONE_TRADE,
      "switch",
      "You have 1 live trade on Crash 500. If you switch anyway, your trade stays open and keeps its own take profit and stop loss at Deriv, " +
        "but its session target and loss limit are not watched until you switch back.",
    ],
    [
      "simulated trades, switching the wallet",
      { ...ONE_TRADE, simulated: true },
      "switch",
      "You have 1 live trade on Crash 500. If you switch anyway, your trade stays open, but its session target and loss limit are not watched until you switch back.",
    ],
    [
      "a bot without trades, switching account",
      SHIELD,
      "switch",
      "The bot Loss Shield is running, with no open trade. If you switch anyway, Loss Shield pauses while you use the other account and resumes by itself when you switch back.",
    ],
    [
      "a bot and trades, closing the window",
      BOTH,
      "close",
      "You have 3 live trades on Boom 500, Crash 1000. The bot Drift Follower is running, with 2 open trades on Boom 500. " +
        "Your trades stay open at Deriv after Varnel closes with their own take profit and stop loss, but their session target and loss limit stop being watched. " +
        "Drift Follower stops when Varnel closes. Its open trades stay open at Deriv until Varnel starts again.",
    ],
    [
      "a paused bot, signing out",
      {
        count: 0,
        markets: [],
        bot: { name: "Drift Follower", running: true, paused: true, openTrades: 1, markets: ["Boom 500"] },
      },
      "logout",
      "The bot Drift Follower is paused, with 1 open trade on Boom 500. Drift Follower stops when you sign out.",
    ],
    [
      "a bot still closing a trade, disconnecting Deriv",
      STOPPING,
      "disconnect",
      "The bot Drift Follower is stopping and still closing 1 trade on Boom 500.",
    ],
    [
      "a bot and a trade, disconnecting Deriv",
      { ...ONE_TRADE, bot: SHIELD.bot },
      "disconnect",
      "You have 1 live trade on Crash 500. The bot Loss Shield is running, with no open trade. " +
        "Your trade stays open at Deriv after you disconnect, and its session target and loss limit stop being watched. Loss Shield cannot trade or follow its trades without the Deriv link.",
    ],
  ])("%s", (_name, live, action, text) => {
    expect(liveWorkText(live, action)).toBe(text);
  });

  it.each<[ShellLiveTradesSummary, LiveWorkAction, string, string, string, string]>([
    [TRADES, "logout", "Log out?", "Sign out anyway", "Close all trades and sign out", "Closing trades…"],
    [BOTH, "switch", "Switch account?", "Switch anyway", "Stop the bot, close all trades and switch", "Closing trades…"],
    [SHIELD, "close", "Close Varnel?", "Close anyway", "Stop the bot and close Varnel", "Stopping the bot…"],
    [STOPPING, "disconnect", "Disconnect Deriv?", "Disconnect anyway", "Close all trades and disconnect", "Closing trades…"],
  ])("labels the %j question for %s", (live, action, title, anyway, closeAll, busy) => {
    expect(liveWorkLabels(live, action)).toEqual({ title, cancel: "Cancel", anyway, closeAll, busy });
  });
});

describe("LiveWorkDialog", () => {
  function renderDialog(action: LiveWorkAction, live: ShellLiveTradesSummary, onCloseAll: () => Promise<void>) {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(<LiveWorkDialog action={action} live={live} onCancel={onCancel} onConfirm={onConfirm} onCloseAll={onCloseAll} />);
    return { onCancel, onConfirm };
  }

  it("switches only once the bot is stopped and every trade closed, and cannot be dismissed meanwhile", async () => {
    let finish: () => void = () => {};
    const closing = new Promise<void>((resolve) => (finish = resolve));
    const { onCancel, onConfirm } = renderDialog("switch", BOTH, () => closing);
    expect(screen.getByRole("dialog", { name: "Switch account?" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Stop the bot, close all trades and switch" }));
    expect(screen.getByRole("button", { name: "Closing trades…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Switch anyway" })).toBeDisabled();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("says which trades stayed open and what the user may do next", async () => {
    const { onConfirm } = renderDialog("close", TRADES, () =>
      Promise.reject(new Error("Could not close every trade: 2 trades are still open at Deriv.")),
    );
    fireEvent.click(screen.getByRole("button", { name: "Close all trades and close Varnel" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Could not close every trade: 2 trades are still open at Deriv. Try again, or close anyway.",
    );
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close anyway" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});
