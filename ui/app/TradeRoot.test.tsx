import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { liveEngine } from "../trading/liveEngine";
import { ManualSessions } from "../trading/manualSessions";
import { simEngine } from "../trading/simEngine";
import { AccountContext } from "../vendor/AccountContext";
import type { AccountValue } from "../vendor/accountModel";
import { AppHarness } from "./testHarness";
import { TradeRoot, sessionDeps } from "./TradeRoot";

// What the session controller is handed: it reads the account in use at the moment it needs it,
// so money lands on the account that is current then, not the one current when it was created.
type Current = Parameters<typeof sessionDeps>[0]["current"];

function current(overrides: Partial<Pick<Current, "simulated" | "loginId">> = {}) {
  const fakes = {
    setBalanceValue: vi.fn<Current["setBalanceValue"]>(),
    refreshBalance: vi.fn<Current["refreshBalance"]>(async () => {}),
    toast: vi.fn<Current["toast"]>(() => 1),
  };
  const ref: { current: Current } = {
    current: {
      simulated: false,
      signedIn: true,
      loginId: "CR100001",
      balance: 1000,
      connectionState: "online",
      setAnyLiveSession: vi.fn(),
      ...fakes,
      ...overrides,
    },
  };
  return { ref, ...fakes };
}

describe("the session controller's dependencies", () => {
  it("follow the account in use as it changes", () => {
    const { ref, setBalanceValue, refreshBalance } = current();
    const deps = sessionDeps(ref);
    deps.setBalance(990);
    deps.refreshBalance();
    expect(setBalanceValue).toHaveBeenLastCalledWith("CR100001", 990);
    expect(refreshBalance).toHaveBeenLastCalledWith("CR100001");

    ref.current = { ...ref.current, loginId: "VRTC200001", balance: 10_000 };
    deps.setBalance(9990);
    expect(deps.loginId()).toBe("VRTC200001");
    expect(deps.getBalance()).toBe(10_000);
    expect(setBalanceValue).toHaveBeenLastCalledWith("VRTC200001", 9990);
  });

  it.each([
    { simulated: false, engine: liveEngine },
    { simulated: true, engine: simEngine },
  ])("use the engine of the user's role (simulated: $simulated)", ({ simulated, engine }) => {
    const deps = sessionDeps(current({ simulated }).ref);
    expect(deps.engine()).toBe(engine);
    expect(deps.isSimulated()).toBe(simulated);
  });

  it("set both simulated balances from a settlement, and pass toasts with their sound", () => {
    const { ref, setBalanceValue, toast } = current({ simulated: true });
    const deps = sessionDeps(ref);
    deps.setSimBalances({
      real_loginid: "SIMR1",
      demo_loginid: "SIMD1",
      real_balance: 95.5,
      demo_balance: 9990,
      currency: "USD",
    });
    expect(setBalanceValue.mock.calls).toEqual([
      ["SIMR1", 95.5],
      ["SIMD1", 9990],
    ]);
    deps.toast("Synced.", "good", { sound: true });
    deps.toast("Closed", "info");
    expect(toast.mock.calls).toEqual([
      ["Synced.", "good", { sound: true }],
      ["Closed", "info", { sound: false }],
    ]);
  });

  it("do nothing with a balance while no login is in use", () => {
    const { ref, setBalanceValue, refreshBalance } = current({ loginId: null });
    const deps = sessionDeps(ref);
    deps.setBalance(5);
    deps.refreshBalance();
    expect(setBalanceValue).not.toHaveBeenCalled();
    expect(refreshBalance).not.toHaveBeenCalled();
  });
});

describe("the session controller inside the root", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  // An account switch: the login changes, then its new socket opens. On a busy machine the renders
  // in between may never show the gap, so the state stays "online" throughout; the controller must
  // still hear of the new socket, or the new login's stored sessions stay out of sight.
  it("hears of every new broker socket, also while the state stays online", () => {
    vi.spyOn(ManualSessions.prototype, "start").mockImplementation(() => {});
    const heard = vi.spyOn(ManualSessions.prototype, "connectionStateChanged");
    const user = { id: 7, role: "user" } as unknown as AccountValue["user"];
    const list = [
      { loginid: "CR100001", is_virtual: false, currency: "USD" },
      { loginid: "VRTC200001", is_virtual: true, currency: "USD" },
    ];
    const view = (loginid: string, socketOpens: number) => (
      <AccountContext.Provider value={{ user } as AccountValue}>
        <AppHarness broker={{ auth: { loginid, is_virtual: false, account_list: list }, connectionState: "online", socketOpens }}>
          <TradeRoot>{null}</TradeRoot>
        </AppHarness>
      </AccountContext.Provider>
    );

    const { rerender } = render(view("CR100001", 1));
    rerender(view("VRTC200001", 1));
    rerender(view("VRTC200001", 2));

    expect(heard.mock.calls).toEqual([
      ["online", 1],
      ["online", 2],
    ]);
  });
});
