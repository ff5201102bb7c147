import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useEffect, useState } from "react";
import { useShellState } from "./ShellStateContext";
import { avatarInitials } from "./initials";
import { MainShell } from "./MainShell";
import { SCREENS, type ScreenRegistry } from "./screens";
import {
  ShellLiveTradesContext,
  type ShellAccount,
  type ShellBalances,
  type ShellBrokerAuth,
  type ShellSupport,
} from "./shellSeams";
import { ShellHarness, type ShellBrokerViews } from "./testHarness";
import { ToastStack } from "./ToastStack";

vi.mock("../platform/host", () => ({ openExternal: vi.fn(async () => {}) }));
// The shell is tested with placeholder screens; the real screens have their own tests.
vi.mock("./screens", async () => {
  const { placeholderFor } = await import("./PlaceholderScreen");
  const ids = ["dashboard", "trade", "charts", "signals", "reviews", "support", "account"] as const;
  return { SCREENS: Object.fromEntries(ids.map((id) => [id, placeholderFor(id)])) };
});

const AUTH: ShellBrokerAuth = {
  loginid: "CR1234567",
  is_virtual: false,
  account_list: [
    { loginid: "VRTC7654321", is_virtual: true, currency: "USD" },
    { loginid: "CR1234567", is_virtual: false, currency: "USD" },
  ],
};

interface Setup {
  broker?: Partial<ShellBrokerViews>;
  account?: Partial<ShellAccount>;
  support?: Partial<ShellSupport>;
  screens?: ScreenRegistry;
  requireBrokerSession?: boolean;
}

function renderShell({ broker, account, support, screens, requireBrokerSession = false }: Setup = {}) {
  return render(
    <ShellHarness broker={broker} account={account} support={support}>
      <MainShell screens={screens} requireBrokerSession={requireBrokerSession} updateCheck={async () => ({})} />
    </ShellHarness>,
  );
}

function navButton(label: string) {
  return within(screen.getByRole("navigation", { name: "Main navigation" })).getByRole("button", {
    name: new RegExp(`^${label}`),
  });
}

describe("sidebar", () => {
  it("lists the screens in order and switches the title", () => {
    renderShell();
    const nav = screen.getByRole("navigation", { name: "Main navigation" });
    const labels = within(nav)
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(labels.slice(0, 8)).toEqual(["Dashboard", "Trade", "Positions", "Charts", "Signals", "Reviews", "Support", "Account"]);
    fireEvent.click(navButton("Charts"));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Charts");
    expect(navButton("Charts")).toHaveAttribute("aria-current", "page");
  });

  it.each([
    ["support badge with unread messages", { support: { unread: 3 } }, "Support", "3"],
    ["no support badge at zero", { support: { unread: 0 } }, "Support", null],
    ["dashboard badge counts broadcasts", { account: { broadcastCount: 2 } }, "Dashboard", "2"],
    ["no dashboard badge without broadcasts", {}, "Dashboard", null],
  ] as Array<[string, Setup, string, string | null]>)("%s", (_name, setup, label, badge) => {
    renderShell(setup);
    const found = navButton(label).querySelector(".nav-badge");
    expect(found?.textContent ?? null).toBe(badge);
  });

  it("shows the positions dot only while a manual session is live", () => {
    function SetLive({ live }: { live: boolean }) {
      const { setAnyLiveSession } = useShellState();
      useEffect(() => setAnyLiveSession(live), [live, setAnyLiveSession]);
      return null;
    }
    const view = render(
      <ShellHarness>
        <SetLive live={true} />
        <MainShell requireBrokerSession={false} updateCheck={async () => ({})} />
      </ShellHarness>,
    );
    expect(navButton("Positions").querySelector(".nav-badge")).toHaveTextContent("●");
    view.rerender(
      <ShellHarness>
        <SetLive live={false} />
        <MainShell requireBrokerSession={false} updateCheck={async () => ({})} />
      </ShellHarness>,
    );
    expect(navButton("Positions").querySelector(".nav-badge")).toBeNull();
  });

  it.each([
    [{ connectionState: "online", activeLogin: "CR1234567" }, "Deriv connected CR12*****67"],
    [{ connectionState: "degraded" }, "Degraded connection…"],
    [{ connectionState: "offline", hasEverConnected: true }, "Reconnecting…"],
    [{ connectionState: "offline", hasEverConnected: false }, "Connecting to Deriv…"],
  ] as Array<[Partial<ShellBrokerViews>, string]>)("connection line for %j", (broker, text) => {
    const { container } = renderShell({ broker });
    expect(container.querySelector(".conn-text")?.textContent?.trim()).toBe(text);
  });
});

describe("avatar", () => {
  it.each([
    ["jane doe", "CR1", "JA"],
    ["  ", "cr1234", "CR"],
    [undefined, null, "V"],
    ["Ö", null, "Ö"],
  ])("name %j, login %j → %j", (name, login, initials) => {
    expect(avatarInitials(name, login)).toBe(initials);
  });

  it("opens the menu, goes to Account, and asks before logging out", () => {
    const logout = vi.fn();
    renderShell({ account: { user: { id: 7, name: "Jane Doe", email: "jane@example.com" }, logout } });
    const avatar = screen.getByRole("button", { name: "Account & settings" });
    expect(avatar).toHaveTextContent("JA");

    fireEvent.click(avatar);
    expect(screen.getByText("jane@example.com")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("menuitem", { name: "Account" }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Account");
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(avatar);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(avatar);
    fireEvent.click(screen.getByRole("menuitem", { name: "Log out" }));
    const dialog = screen.getByRole("dialog", { name: "Log out?" });
    expect(dialog).toHaveTextContent("Are you sure you want to log out?");
    fireEvent.click(screen.getByTestId("logout-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(logout).not.toHaveBeenCalled();

    fireEvent.click(avatar);
    fireEvent.click(screen.getByRole("menuitem", { name: "Log out" }));
    fireEvent.click(screen.getByRole("button", { name: "Yes, log out" }));
    expect(logout).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("reads the live trades when the question opens, and signs out once closing them finished", async () => {
    const logout = vi.fn();
    let count = 5;
    const closeAll = vi.fn(async () => {
      count = 0;
    });
    const liveTrades = { summary: () => ({ count, markets: ["Boom 500"] }), closeAll };
    render(
      <ShellHarness account={{ user: { id: 7, name: "Jane Doe" }, logout }}>
        <ShellLiveTradesContext.Provider value={liveTrades}>
          <MainShell requireBrokerSession={false} updateCheck={async () => ({})} />
        </ShellLiveTradesContext.Provider>
      </ShellHarness>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Account & settings" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Log out" }));
    expect(screen.getByRole("dialog", { name: "Log out?" })).toHaveTextContent("You have 5 live trades on Boom 500.");
    fireEvent.click(screen.getByRole("button", { name: "Close all trades and sign out" }));
    await act(async () => {});
    expect(closeAll).toHaveBeenCalledTimes(1);
    expect(logout).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();

    // Nothing live any more: the plain question again.
    fireEvent.click(screen.getByRole("button", { name: "Account & settings" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Log out" }));
    expect(screen.getByRole("dialog", { name: "Log out?" })).toHaveTextContent("Are you sure you want to log out?");
  });
});

describe("theme button", () => {
  it("flips the theme and its icon", () => {
    renderShell();
    const button = screen.getByRole("button", { name: "Toggle theme" });
    expect(button.querySelector(".ti-sun")).not.toBeNull();
    fireEvent.click(button);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(button.querySelector(".ti-moon")).not.toBeNull();
  });
});

describe("balance pills", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function pills(balances: ShellBalances["balances"], extra: Partial<ShellBrokerViews> = {}): Partial<ShellBrokerViews> {
    return { auth: AUTH, activeLogin: "CR1234567", connectionState: "online", balances, ...extra };
  }

  it("shows nothing without an account list", () => {
    const { container } = renderShell();
    expect(container.querySelector(".balance-pill")).toBeNull();
  });

  it("shows the first real then the first demo account, highlights the active one and switches on click", () => {
    const switchAccount = vi.fn(async () => {});
    const { container } = renderShell({ broker: pills({ CR1234567: { balance: 10, currency: "USD" } }, { switchAccount }) });
    const [real, demo] = Array.from(container.querySelectorAll<HTMLButtonElement>(".balance-pill"));
    expect(real).toHaveTextContent(/Real · \$10\.00/);
    expect(real).toHaveClass("active");
    expect(demo).toHaveTextContent("Demo ·");
    expect(within(demo as HTMLElement).getByRole("status", { name: "Loading balance" })).toBeInTheDocument();
    fireEvent.click(demo as HTMLElement);
    expect(switchAccount).toHaveBeenCalledWith("VRTC7654321");
  });

  it("dims the pills with a tooltip while not online", () => {
    const { container } = renderShell({ broker: pills({}, { connectionState: "degraded" }) });
    const real = container.querySelector(".balance-pill");
    expect(real).toHaveClass("stale");
    expect(real).toHaveAttribute("title", "Not live - showing the last known balance");
  });

  it("pulses for 700 ms on a change between known balances, not when one first arrives", () => {
    function Shell({ balances }: { balances: ShellBalances["balances"] }) {
      return (
        <ShellHarness broker={pills(balances)}>
          <MainShell updateCheck={async () => ({})} />
        </ShellHarness>
      );
    }
    const view = render(<Shell balances={{}} />);
    const real = () => view.container.querySelector(".balance-pill");
    view.rerender(<Shell balances={{ CR1234567: { balance: 10, currency: "USD" } }} />);
    expect(real()).not.toHaveClass("pulse");
    view.rerender(<Shell balances={{ CR1234567: { balance: 12.5, currency: "USD" } }} />);
    expect(real()).toHaveClass("pulse");
    expect(real()).toHaveTextContent("$12.50");
    act(() => {
      vi.advanceTimersByTime(699);
    });
    expect(real()).toHaveClass("pulse");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(real()).not.toHaveClass("pulse");
  });
});

describe("content area", () => {
  function counterScreen(name: string) {
    return function Counter() {
      const [count, setCount] = useState(0);
      return (
        <button type="button" onClick={() => setCount((c) => c + 1)}>
          {name} {count}
        </button>
      );
    };
  }

  it("keeps dashboard and trade mounted across switches and remounts the others", () => {
    const screens: ScreenRegistry = {
      ...SCREENS,
      dashboard: counterScreen("dash"),
      trade: counterScreen("trade"),
      charts: counterScreen("charts"),
    };
    renderShell({ screens });
    fireEvent.click(screen.getByRole("button", { name: "dash 0" }));
    fireEvent.click(navButton("Trade"));
    fireEvent.click(screen.getByRole("button", { name: "trade 0" }));
    fireEvent.click(navButton("Charts"));
    fireEvent.click(screen.getByRole("button", { name: "charts 0" }));
    expect(screen.queryByRole("button", { name: "trade 1" })).toBeNull(); // hidden, not in the accessibility tree

    fireEvent.click(navButton("Positions"));
    expect(screen.getByRole("button", { name: "trade 1" })).toBeVisible();
    expect(screen.queryByRole("button", { name: /^charts/ })).toBeNull();

    fireEvent.click(navButton("Dashboard"));
    expect(screen.getByRole("button", { name: "dash 1" })).toBeVisible();
    fireEvent.click(navButton("Charts"));
    expect(screen.getByRole("button", { name: "charts 0" })).toBeVisible();
  });

  it("does not mount the trade screen before it is first shown", () => {
    const mounted = vi.fn();
    function Trade() {
      useEffect(() => mounted(), []);
      return null;
    }
    renderShell({ screens: { ...SCREENS, trade: Trade } });
    expect(mounted).not.toHaveBeenCalled();
    fireEvent.click(navButton("Positions"));
    expect(mounted).toHaveBeenCalled();
  });
});

describe("toast stack", () => {
  function Raise({ onReady }: { onReady: (toast: ReturnType<typeof useShellState>["toast"]) => void }) {
    const { toast } = useShellState();
    useEffect(() => onReady(toast), [toast, onReady]);
    return null;
  }

  it.each([
    ["good", "ti-circle-check"],
    ["bad", "ti-alert-triangle"],
    ["info", "ti-info-circle"],
  ] as const)("a %s toast has its icon and stripe class", (kind, icon) => {
    let raise: ReturnType<typeof useShellState>["toast"] = () => 0;
    const { container } = render(
      <ShellHarness>
        <Raise onReady={(t) => (raise = t)} />
        <ToastStack play={() => {}} />
      </ShellHarness>,
    );
    act(() => {
      raise("Saved", kind);
    });
    const toast = container.querySelector(".toast");
    expect(toast).toHaveClass(`toast-${kind}`);
    expect(toast?.querySelector(`.${icon}`)).not.toBeNull();
  });

  it.each([
    [false, 1],
    [true, 0],
  ])("plays the receive sound once per sounding toast (muted %s)", (muted, plays) => {
    const play = vi.fn();
    let raise: ReturnType<typeof useShellState>["toast"] = () => 0;
    render(
      <ShellHarness support={{ muted }}>
        <Raise onReady={(t) => (raise = t)} />
        <ToastStack play={play} />
      </ShellHarness>,
    );
    act(() => {
      raise("New message", "info", { sound: true });
    });
    act(() => {
      raise("quiet");
    });
    expect(play).toHaveBeenCalledTimes(plays);
    if (plays > 0) expect(play).toHaveBeenCalledWith("receive");
  });
});
