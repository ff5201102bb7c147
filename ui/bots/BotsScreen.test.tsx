import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ShellHarness, type ShellBrokerViews } from "../shell/testHarness";
import { TradeEnvironmentContext, type TradeEnvironment } from "../trade/tradeEnvironment";
import type { CatalogueEntry } from "../vendor/apiTypes";
import type { BotSnapshot, BotTrade } from "./botTypes";
import { BotsScreen, type LoadCatalogue } from "./BotsScreen";
import { botSnapshot, fakeBots, WithBots, type FakeBots } from "./testBots";

const saveTextFile = vi.hoisted(() => vi.fn(async () => ({ saved: true as const, path: null })));
vi.mock("../platform/saveFile", () => ({ saveTextFile }));

function entry(
  sku: string,
  name: string,
  status: string,
  strategy: string | null,
  params: Record<string, unknown> | null = null,
): CatalogueEntry {
  return {
    sku,
    type: "bot",
    name,
    description: `${name} text`,
    active: true,
    status,
    icon: "ti-robot",
    accent_color: "#a855f7",
    strategy_type: strategy,
    params,
  };
}

// As the vendor server offers them: four the engine runs, three announced.
const CATALOGUE: CatalogueEntry[] = [
  entry("bot-setup-hunter", "Setup Hunter", "live", "setup_hunter_auto", {
    symbols: ["BOOM500", "BOOM1000", "CRASH500", "CRASH1000"],
    lots: 0.5,
  }),
  entry("bot-boom-sentinel", "Boom Sentinel", "coming_soon", null),
  entry("bot-rebound-planner", "Rebound Planner", "live", "rebound_planner", {
    direction: "auto",
    baseStake: 1,
    multiplier: 300,
    takeProfit: 0.5,
    stopLoss: 2,
    maxLevels: 4,
    stakeMultiplier: 2.2,
    cooldownAfterLosses: 3,
    cooldownSeconds: 300,
  }),
  entry("bot-drift-follower", "Drift Follower", "live", "drift_follower", { stake: 2 }),
  entry("bot-loss-shield", "Loss Shield", "live", "loss_shield", { dailyLossLimit: 20, maxSessions: 6 }),
  entry("bot-odd", "Odd Bot", "live", "martingale", {}),
];

type Kind = "real" | "virtual" | "simulated";

function environment(kind: Kind): TradeEnvironment {
  return {
    sessions: null as unknown as TradeEnvironment["sessions"],
    engine: { previewProposal: vi.fn() },
    simulated: kind === "simulated",
    brokerVirtual: kind !== "real",
    loginId: kind === "real" ? "CR900001" : "VRTC900001",
    currency: "USD",
    balance: 1000,
    connectionState: "online",
    browserOnline: true,
    multipliers: { send: () => Promise.reject(new Error("offline")) },
    subscribeTicks: () => () => {},
  };
}

// The simulated user's two balances, by the broker logins the simulated account mirrors.
const SIM_BROKER: Partial<ShellBrokerViews> = {
  auth: {
    loginid: "VRTC900001",
    is_virtual: true,
    account_list: [
      { loginid: "VRTC900001", is_virtual: true, currency: "USD" },
      { loginid: "CR900001", is_virtual: false, currency: "USD" },
    ],
  },
  activeLogin: "VRTC900001",
  balances: { VRTC900001: { balance: 1000, currency: "USD" }, CR900001: { balance: 250, currency: "USD" } },
};

let bots: FakeBots;

function renderScreen({
  kind = "virtual",
  bot = null,
  load,
}: { kind?: Kind; bot?: BotSnapshot | null; load?: LoadCatalogue } = {}) {
  bots = fakeBots(bot);
  const loadCatalogue = load ?? vi.fn(async () => CATALOGUE);
  render(
    <ShellHarness broker={kind === "simulated" ? SIM_BROKER : {}}>
      <TradeEnvironmentContext.Provider value={environment(kind)}>
        <WithBots bots={bots}>
          <BotsScreen loadCatalogue={loadCatalogue} />
        </WithBots>
      </TradeEnvironmentContext.Provider>
    </ShellHarness>,
  );
  return loadCatalogue;
}

async function choose(name: string) {
  fireEvent.click(await screen.findByRole("button", { name: `Set up ${name}` }));
  return within(screen.getByTestId("bot-start-form"));
}

/** Renders and waits until the catalogue has arrived. */
async function renderLoaded(options: Parameters<typeof renderScreen>[0]) {
  renderScreen(options);
  await screen.findByTestId("bot-card-bot-loss-shield");
}

function startButton() {
  return within(screen.getByTestId("bot-start-form")).getByRole("button", { name: "Start" });
}

function lastConfig() {
  return bots.attachBot.mock.calls.at(-1)?.[0];
}

beforeEach(() => {
  saveTextFile.mockClear();
});

describe("the catalogue", () => {
  it("shows every entry, the ones the engine cannot run as not available", async () => {
    renderScreen();
    await screen.findByTestId("bot-card-bot-rebound-planner");
    for (const name of ["Setup Hunter", "Rebound Planner", "Drift Follower", "Loss Shield"]) {
      expect(screen.getByRole("button", { name: `Set up ${name}` })).toBeEnabled();
    }
    expect(screen.getByRole("button", { name: "Set up Boom Sentinel" })).toBeDisabled();
    expect(within(screen.getByTestId("bot-card-bot-boom-sentinel")).getByText("Coming soon")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Set up Odd Bot" })).toBeDisabled();
    expect(within(screen.getByTestId("bot-card-bot-odd")).getAllByText("Not available")).toHaveLength(2);
  });

  it("says it is loading, shows a failure with Retry, and loads again on Retry", async () => {
    let fail = true;
    const load = vi.fn(async () => {
      if (fail) throw new Error("Server unreachable");
      return CATALOGUE;
    });
    renderScreen({ load });
    expect(screen.getByRole("status")).toHaveTextContent("Loading bots…");
    expect(await screen.findByRole("alert")).toHaveTextContent("Server unreachable");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByTestId("bot-card-bot-loss-shield")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("the start form", () => {
  it("checks each parameter as it is typed, shows the fault beside it, and starts only when all are usable", async () => {
    renderScreen();
    const form = await choose("Rebound Planner");
    fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: "10" } });
    expect(startButton()).toBeEnabled();

    const cases: Array<[string, string, string | null]> = [
      ["Base stake", "0", "Must be at least 0.01"],
      ["Base stake", "abc", "Must be a number"],
      ["Base stake", " ", "Enter a value"],
      ["Multiplier", "150.5", "Must be a whole number"],
      ["Multiplier", "", "Enter a value"],
      ["Stake factor", "1", "Must be at least 1.01"],
      ["Cooldown (s)", "0", null],
    ];
    for (const [label, value, error] of cases) {
      const input = form.getByLabelText(label);
      const before = (input as HTMLInputElement).value;
      fireEvent.change(input, { target: { value } });
      if (error === null) {
        expect(startButton()).toBeEnabled();
      } else {
        expect(input.closest(".bots-field")).toHaveTextContent(error);
        expect(startButton()).toBeDisabled();
        fireEvent.change(input, { target: { value: before } });
        expect(startButton()).toBeEnabled();
      }
    }
  });

  it.each([
    ["Rebound Planner", "", "A session loss limit is required"],
    ["Rebound Planner", "0", "A session loss limit is required"],
    ["Drift Follower", "-1", "Enter an amount"],
    ["Setup Hunter", "", "A session loss limit is required"],
    ["Loss Shield", "", null],
  ])("%s with loss limit %j: %s", async (name, limit, error) => {
    renderScreen();
    const form = await choose(name);
    fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: limit } });
    if (error === null) expect(startButton()).toBeEnabled();
    else {
      expect(form.getByText(error)).toBeInTheDocument();
      expect(startButton()).toBeDisabled();
    }
  });

  it("hands the bot context numbers, the chosen market and the limits on a virtual account, without a dialog", async () => {
    renderScreen();
    const form = await choose("Drift Follower");
    fireEvent.click(form.getByRole("button", { name: "Market" }));
    fireEvent.click(form.getByRole("option", { name: "Crash 1000" }));
    fireEvent.change(form.getByLabelText("Stake"), { target: { value: "3.5" } });
    fireEvent.click(form.getByRole("button", { name: "Direction" }));
    fireEvent.click(form.getByRole("option", { name: "down" }));
    fireEvent.change(form.getByLabelText("Session profit target ($)"), { target: { value: "4" } });
    fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: "6" } });
    fireEvent.click(startButton());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bots.attachBot).toHaveBeenCalledTimes(1);
    expect(lastConfig()).toEqual({
      sku: "bot-drift-follower",
      name: "Drift Follower",
      strategyType: "drift_follower",
      params: {
        direction: "down",
        stake: 3.5,
        multiplier: 300,
        takeProfit: 0.3,
        maxHoldSeconds: 180,
        spikeThresholdPct: 0.5,
        pauseAfterSpikeSeconds: 60,
      },
      symbol: { code: "CRASH1000", label: "Crash 1000", spikes: "down", avg: 1000 },
      currency: "USD",
      isVirtual: true,
      confirmedReal: false,
      sessionLimits: { target: 4, limit: 6 },
      usableBalance: 1000,
      simulated: false,
    });
  });

  it("says, without blocking, that a stop loss above the base stake is capped at the stake", async () => {
    renderScreen();
    const form = await choose("Rebound Planner");
    fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: "10" } });
    expect(form.getByTestId("bot-warning")).toHaveTextContent("A trade cannot lose more than its stake");
    expect(startButton()).toBeEnabled();
    fireEvent.change(form.getByLabelText("Stop loss"), { target: { value: "0.9" } });
    expect(form.queryByTestId("bot-warning")).toBeNull();
  });

  it("says why a bot could not be started", async () => {
    renderScreen();
    bots.attachBot.mockImplementation(() => {
      throw new Error("bot engine not available");
    });
    const form = await choose("Loss Shield");
    fireEvent.click(startButton());
    expect(form.getByRole("alert")).toHaveTextContent("Could not start Loss Shield: bot engine not available");
  });

  it("lets a Setup Hunter choose its watched markets apart from the market it sizes on", async () => {
    renderScreen();
    const form = await choose("Setup Hunter");
    fireEvent.click(form.getByLabelText("Boom 1000"));
    fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: "5" } });
    fireEvent.click(startButton());
    expect(lastConfig()?.params?.symbols).toEqual(["BOOM500", "CRASH500", "CRASH1000"]);
    expect(lastConfig()?.symbol.code).toBe("BOOM500");
    for (const code of ["Boom 500", "Crash 500", "Crash 1000"]) fireEvent.click(form.getByLabelText(code));
    expect(form.getByText("Choose at least one market")).toBeInTheDocument();
    expect(startButton()).toBeDisabled();
  });

  it("asks for the real-money confirmation on a real account and sets it only by the confirm", async () => {
    renderScreen({ kind: "real" });
    const form = await choose("Rebound Planner");
    fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: "10" } });
    expect(screen.getByTestId("bot-account")).toHaveTextContent("REAL");
    expect(screen.getByTestId("bot-account")).toHaveTextContent("balance $1,000.00");
    // The login id stays masked, as everywhere else.
    expect(screen.getByTestId("bot-account")).not.toHaveTextContent("CR900001");

    fireEvent.click(startButton());
    const dialog = screen.getByRole("dialog", { name: "Confirm real-money bot" });
    expect(dialog).toHaveTextContent("-$10.00 loss");
    expect(dialog).toHaveTextContent("CR90*****01");
    expect(dialog).not.toHaveTextContent("CR900001");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bots.attachBot).not.toHaveBeenCalled();

    fireEvent.click(startButton());
    fireEvent.keyDown(document, { key: "Escape" });
    expect(bots.attachBot).not.toHaveBeenCalled();

    fireEvent.click(startButton());
    fireEvent.click(screen.getByRole("button", { name: "Start with real money" }));
    expect(bots.attachBot).toHaveBeenCalledTimes(1);
    expect(lastConfig()).toMatchObject({ isVirtual: false, confirmedReal: true, simulated: false });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("trades the simulated market for a demo-role user, on the chosen simulated balance", async () => {
    renderScreen({ kind: "simulated" });
    const form = await choose("Rebound Planner");
    fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: "10" } });
    expect(form.getByRole("button", { name: "Simulated balance" })).toHaveTextContent("Demo balance");
    fireEvent.click(form.getByRole("button", { name: "Simulated balance" }));
    fireEvent.click(form.getByRole("option", { name: "Real balance" }));
    expect(screen.getByTestId("bot-account")).toHaveTextContent("Real balance $250.00");
    fireEvent.click(startButton());
    // No broker money moves, so there is nothing to confirm.
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(lastConfig()).toMatchObject({
      simulated: true,
      wallet: "real",
      isVirtual: true,
      confirmedReal: false,
      usableBalance: 250,
    });
  });

  it.each([
    ["running", [] as BotTrade[]],
    ["paused", []],
    ["cooldown", []],
    ["stopped", [{ id: "9", side: "Buy", stake: 1, pl: 0, live: true, symbolCode: "BOOM500", openTime: 0, entryPrice: null }]],
  ] as const)("asks before replacing a %s bot", async (state, trades) => {
    renderScreen({ bot: botSnapshot({ state, trades, name: "Old Bot" }) });
    const form = await choose("Loss Shield");
    fireEvent.click(startButton());
    const dialog = screen.getByRole("dialog", { name: "Replace the running bot?" });
    expect(dialog).toHaveTextContent("Old Bot");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(bots.attachBot).not.toHaveBeenCalled();
    fireEvent.click(within(screen.getByTestId("bot-start-form")).getByRole("button", { name: "Start" }));
    fireEvent.click(screen.getByRole("button", { name: "Replace" }));
    expect(bots.attachBot).toHaveBeenCalledTimes(1);
    expect(form.queryByRole("dialog")).toBeNull();
  });

  it("replaces without asking once the old bot has stopped and closed everything", async () => {
    renderScreen({ bot: botSnapshot({ state: "stopped" }) });
    await choose("Loss Shield");
    fireEvent.click(startButton());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bots.attachBot).toHaveBeenCalledTimes(1);
  });

  it("on a real account asks to replace first, then for the real-money confirmation", async () => {
    renderScreen({ kind: "real", bot: botSnapshot({ state: "running" }) });
    await choose("Loss Shield");
    fireEvent.click(startButton());
    fireEvent.click(screen.getByRole("button", { name: "Replace" }));
    expect(bots.attachBot).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Start with real money" }));
    expect(lastConfig()).toMatchObject({
      confirmedReal: true,
      strategyType: "loss_shield",
      sessionLimits: { target: 0, limit: 0 },
    });
  });
});

describe("the attached bot's panel", () => {
  const live: BotTrade = {
    id: "101",
    side: "Sell",
    stake: 2,
    pl: -0.4,
    live: true,
    symbolCode: "CRASH500",
    openTime: 0,
    entryPrice: 1,
  };
  const closed: BotTrade = {
    id: "100",
    side: "Buy",
    stake: 1,
    pl: 0.5,
    live: false,
    symbolCode: "CRASH500",
    openTime: 0,
    entryPrice: 1,
  };

  it.each([
    ["running", false, ["Pause", "Stop"], []],
    ["cooldown", false, ["Pause", "Stop"], []],
    ["paused", false, ["Stop"], ["Resume"]],
    ["paused", true, ["Resume", "Stop"], []],
    ["idle", false, ["Stop"], []],
    ["stopped", false, ["Dismiss"], []],
  ] as const)("%s (reconciled %s) offers %j, %j disabled", async (state, reconciled, enabled, disabled) => {
    await renderLoaded({ bot: botSnapshot({ state, reconciled, trades: [closed] }) });
    const panel = within(screen.getByTestId("bot-panel"));
    const buttons = panel.getAllByRole("button").filter((b) => b.textContent !== "Export CSV");
    expect(buttons.filter((b) => !(b as HTMLButtonElement).disabled).map((b) => b.textContent)).toEqual(enabled);
    expect(buttons.filter((b) => (b as HTMLButtonElement).disabled).map((b) => b.textContent)).toEqual(disabled);
    for (const name of enabled) fireEvent.click(panel.getByRole("button", { name }));
    const called = { Pause: bots.pauseBot, Resume: bots.resumeBot, Stop: bots.stopBot, Dismiss: bots.detachBot };
    for (const [name, spy] of Object.entries(called))
      expect(spy).toHaveBeenCalledTimes((enabled as readonly string[]).includes(name) ? 1 : 0);
    expect(bots.stopBot.mock.calls).toEqual(enabled.includes("Stop" as never) ? [[]] : []);
  });

  it("keeps a stopped bot's live trades in view as closing", async () => {
    await renderLoaded({ bot: botSnapshot({ state: "stopped", trades: [closed, live], pl: 0.1 }) });
    const rows = within(screen.getByRole("table", { name: "Bot trades" }))
      .getAllByRole("row")
      .slice(1);
    expect(rows.map((r) => r.textContent)).toEqual(["#101CRASH500Sell$2.00-$0.40closing", "#100CRASH500Buy$1.00$0.50closed"]);
    expect(within(screen.getByTestId("bot-panel")).queryByRole("button", { name: "Dismiss" })).toBeNull();
  });

  it("shows the activity newest first with its event labels and exports it", async () => {
    const activity = [
      { time: Date.UTC(2026, 11, 16, 8, 0, 5), msg: "Contract #100 closed +0.50", kind: "good" as const },
      { time: Date.UTC(2026, 11, 16, 8, 0, 0), msg: "bot-rebound-planner started on Boom 500", kind: "good" as const },
    ];
    await renderLoaded({ bot: botSnapshot({ activity, trades: [closed] }) });
    const rows = within(screen.getByRole("table", { name: "Bot activity" }))
      .getAllByRole("row")
      .slice(1);
    expect(
      rows.map((r) =>
        within(r)
          .getAllByRole("cell")
          .slice(1)
          .map((c) => c.textContent),
      ),
    ).toEqual([
      ["Closed", "Contract #100 closed +0.50"],
      ["Started", "bot-rebound-planner started on Boom 500"],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    await waitFor(() => expect(saveTextFile).toHaveBeenCalledTimes(1));
    const [name, text, type] = saveTextFile.mock.calls[0] as unknown as [string, string, string];
    expect(name).toMatch(/^bot-activity-bot-rebound-planner-\d{8}-\d{6}\.csv$/);
    expect(text.split("\r\n").slice(1, 3)).toEqual([
      "2026-12-16T08:00:05Z,Closed,good,Contract #100 closed +0.50",
      "2026-12-16T08:00:00Z,Started,good,bot-rebound-planner started on Boom 500",
    ]);
    expect(type).toBe("text/csv");
  });
});
