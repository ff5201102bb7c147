import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BalancePills } from "./BalancePills";
import { ShellLiveTradesContext, type ShellBrokerAuth, type ShellLiveBot, type ShellLiveTradesPurpose } from "./shellSeams";
import { ShellHarness } from "./testHarness";
import { SYSTEM_LOCALES, restoreDefaultLocale, useDefaultLocale } from "./testLocale";

const AUTH: ShellBrokerAuth = {
  loginid: "CR1234567",
  is_virtual: false,
  account_list: [
    { loginid: "CR1234567", is_virtual: false, currency: "USD" },
    { loginid: "VRTC7654321", is_virtual: true, currency: "USD" },
  ],
};

describe.each(SYSTEM_LOCALES)("balance pills with the system language %s", (locale) => {
  beforeEach(() => useDefaultLocale(locale));
  afterEach(restoreDefaultLocale);

  it("show the balances in the one fixed number format", () => {
    const balances = { CR1234567: { balance: 10000, currency: "USD" }, VRTC7654321: { balance: -1234.5, currency: "USD" } };
    render(
      <ShellHarness broker={{ auth: AUTH, activeLogin: "CR1234567", connectionState: "online", balances }}>
        <BalancePills />
      </ShellHarness>,
    );
    expect(screen.getByRole("button", { name: /^Real/ })).toHaveTextContent(/^Real · \$10,000\.00$/);
    expect(screen.getByRole("button", { name: /^Demo/ })).toHaveTextContent(/^Demo · -\$1,234\.50$/);
  });
});

describe("switching account with live work", () => {
  function renderPills(live: { count: number; markets: string[]; bot?: ShellLiveBot | null }, closeAll = vi.fn(async () => {})) {
    const switchAccount = vi.fn(async (_id: string) => {});
    const summary = vi.fn((_purpose?: ShellLiveTradesPurpose) => live);
    render(
      <ShellHarness broker={{ auth: AUTH, activeLogin: "CR1234567", connectionState: "online", switchAccount }}>
        <ShellLiveTradesContext.Provider value={{ summary, closeAll }}>
          <BalancePills />
        </ShellLiveTradesContext.Provider>
      </ShellHarness>,
    );
    const demo = screen.getByRole("button", { name: /^Demo/ });
    const real = screen.getByRole("button", { name: /^Real/ });
    return { switchAccount, summary, closeAll, demo, real };
  }

  it("switches at once when nothing is live, and never asks about the account already in use", () => {
    const idle = renderPills({ count: 0, markets: [], bot: null });
    fireEvent.click(idle.demo);
    expect(idle.summary).toHaveBeenCalledWith("switch");
    expect(idle.switchAccount).toHaveBeenCalledExactlyOnceWith("VRTC7654321");
    cleanup();

    const busy = renderPills({ count: 2, markets: ["Boom 500"] });
    fireEvent.click(busy.real);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(busy.switchAccount).toHaveBeenCalledExactlyOnceWith("CR1234567");
  });

  it("asks first while trades are live or a bot runs: Cancel stays, Switch anyway switches", () => {
    const bot = { name: "Drift Follower", running: true, openTrades: 1, markets: ["Crash 500"] };
    const { switchAccount, demo } = renderPills({ count: 2, markets: ["Boom 500"], bot });
    fireEvent.click(demo);
    const dialog = screen.getByRole("dialog", { name: "Switch account?" });
    expect(within(dialog).getByTestId("live-work-text")).toHaveTextContent(
      /^You have 2 live trades on Boom 500\. The bot Drift Follower is running, with 1 open trade on Crash 500\. If you switch anyway,/,
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(switchAccount).not.toHaveBeenCalled();

    fireEvent.click(demo);
    fireEvent.click(screen.getByRole("button", { name: "Switch anyway" }));
    expect(switchAccount).toHaveBeenCalledExactlyOnceWith("VRTC7654321");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("closing everything first switches only once it is closed", async () => {
    let finish: () => void = () => {};
    const closeAll = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { switchAccount, demo } = renderPills({ count: 1, markets: ["Boom 500"] }, closeAll);
    fireEvent.click(demo);
    fireEvent.click(screen.getByRole("button", { name: "Close all trades and switch" }));
    expect(closeAll).toHaveBeenCalledExactlyOnceWith("switch");
    expect(switchAccount).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(switchAccount).toHaveBeenCalledExactlyOnceWith("VRTC7654321");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
