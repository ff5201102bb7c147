import { describe, expect, it, vi } from "vitest";
import { liveEngine } from "../trading/liveEngine";
import { simEngine } from "../trading/simEngine";
import { sessionDeps } from "./TradeRoot";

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
