import { act, render } from "@testing-library/react";
import { INERT_HEALTH, useBrokerBalances, useBrokerHealth, useBrokerSession } from "../broker/BrokerContext";
import { derivWs } from "../broker/derivWs";
import type { ConnectionStatus } from "../broker/types";
import { useShellBalances, useShellBrokerSession, useShellConnection } from "../shell/shellSeams";
import { useShellState } from "../shell/ShellStateContext";
import type { ShellState } from "../shell/shellTypes";
import { ConnectionRoot } from "./ConnectionRoot";

// Each reader reads one context; a change must re-render only the readers of the context it is in.
const READERS = {
  "shell state": useShellState,
  "shell's session view": useShellBrokerSession,
  "shell's connection view": useShellConnection,
  "shell's balance view": useShellBalances,
  "broker session": useBrokerSession,
  "connection health": useBrokerHealth,
  "broker balances": useBrokerBalances,
} as const;
type ReaderName = keyof typeof READERS;

describe("connection root", () => {
  let renders: Map<ReaderName, number>;
  let shell: ShellState;
  let setBalanceValue: (loginId: string, value: number | string | null) => void;

  function Reader({ name }: { name: ReaderName }) {
    READERS[name]();
    renders.set(name, (renders.get(name) ?? 0) + 1);
    return null;
  }

  // Holds the actions that make the changes; its own renders are not counted.
  function Controls() {
    shell = useShellState();
    setBalanceValue = useBrokerBalances().setBalanceValue;
    return null;
  }

  function mount() {
    renders = new Map();
    render(
      <ConnectionRoot>
        <Controls />
        {(Object.keys(READERS) as ReaderName[]).map((name) => (
          <Reader key={name} name={name} />
        ))}
      </ConnectionRoot>,
    );
  }

  function rerendered(change: () => void): ReaderName[] {
    const before = new Map(renders);
    act(change);
    return (Object.keys(READERS) as ReaderName[]).filter((name) => renders.get(name) !== before.get(name));
  }

  it.each<[string, ReaderName[], () => void]>([
    ["a balance message", ["shell's balance view", "broker balances"], () => setBalanceValue("CR1234567", 10)],
    ["a toast", ["shell state"], () => void shell.toast("Saved", "good")],
    ["a change of screen", ["shell state"], () => shell.setNav("charts")],
  ])("%s re-renders only %j", (_name, expected, change) => {
    mount();
    expect(rerendered(change)).toEqual(expected);
  });
});

describe("connection health", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  // An account switch replaces the socket; when its gap is batched into one render the state reads
  // "online" throughout, and only the count of opened sockets shows that a new one is in service.
  it("counts every socket opened, also when the gaps between them are never rendered", () => {
    let report: (status: ConnectionStatus) => void = () => {};
    vi.spyOn(derivWs, "onStatus").mockImplementation((listener) => {
      report = listener;
      listener("connected");
      return () => {};
    });
    let health = INERT_HEALTH;
    function Reader() {
      health = useBrokerHealth();
      return null;
    }
    render(
      <ConnectionRoot>
        <Reader />
      </ConnectionRoot>,
    );
    const opened = health.socketOpens;

    act(() => {
      report("connecting");
      report("connected");
      report("connecting");
      report("connected");
    });

    expect(health.connectionState).toBe("online");
    expect(health.socketOpens).toBe(opened + 2);
  });
});
