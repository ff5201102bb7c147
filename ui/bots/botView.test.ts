import { describe, expect, it } from "vitest";
import { MARKETS, type Market } from "../broker/constants";
import type { BotTrade } from "./botTypes";
import { BOOM500, botSnapshot } from "./testBots";
import {
  activityCsv,
  activityFileName,
  availability,
  stopLossNote,
  buildBotConfig,
  controlsFor,
  eventLabel,
  initialFieldValues,
  marketsText,
  readForm,
  readLimits,
  showsOnTradeScreen,
  stateTone,
  statusLine,
  wouldReplace,
  type BotAccount,
} from "./botView";

const CRASH1000 = MARKETS[5] as Market;

function trade(id: string, live: boolean, pl = 0): BotTrade {
  return { id, side: "Buy", stake: 1, pl, live, symbolCode: "BOOM500", openTime: 0, entryPrice: null };
}

describe("catalogue entries", () => {
  it.each([
    [
      { status: "live", strategy_type: "rebound_planner" },
      { available: true, reason: null },
    ],
    [
      { status: "live", strategy_type: "setup_hunter_auto" },
      { available: true, reason: null },
    ],
    [
      { status: "coming_soon", strategy_type: null },
      { available: false, reason: "Coming soon" },
    ],
    [
      { status: "coming_soon", strategy_type: "drift_follower" },
      { available: false, reason: "Coming soon" },
    ],
    [
      { status: "live", strategy_type: "martingale" },
      { available: false, reason: "Not available" },
    ],
    [
      { status: "live", strategy_type: null },
      { available: false, reason: "Not available" },
    ],
    [
      { status: "retired", strategy_type: "loss_shield" },
      { available: false, reason: "Not available" },
    ],
  ])("%j → %j", (entry, expected) => {
    expect(availability(entry)).toEqual(expected);
  });

  it("fills the form from the catalogue's values and the table's defaults where they are missing or unusable", () => {
    expect(initialFieldValues("drift_follower", { stake: 3, direction: "down", takeProfit: { bad: 1 } })).toEqual({
      direction: "down",
      stake: "3",
      multiplier: "300",
      takeProfit: "0.3",
      maxHoldSeconds: "180",
      spikeThresholdPct: "0.5",
      pauseAfterSpikeSeconds: "60",
    });
    expect(initialFieldValues("setup_hunter_auto", null).symbols).toEqual(["BOOM500", "BOOM1000", "CRASH500", "CRASH1000"]);
  });
});

describe("the form's parameters", () => {
  const valid = initialFieldValues("rebound_planner", null);

  it("reads a valid form into numbers", () => {
    expect(readForm("rebound_planner", { ...valid, baseStake: "2.5", multiplier: "200" })).toEqual({
      params: {
        direction: "auto",
        baseStake: 2.5,
        multiplier: 200,
        takeProfit: 0.5,
        stopLoss: 2,
        maxLevels: 4,
        stakeMultiplier: 2.2,
        cooldownAfterLosses: 3,
        cooldownSeconds: 300,
      },
      errors: {},
    });
  });

  it.each([
    ["baseStake", "", "Enter a value"],
    ["baseStake", "  ", "Enter a value"],
    ["baseStake", "0", "Must be at least 0.01"],
    ["baseStake", "two", "Must be a number"],
    ["multiplier", "1.5", "Must be a whole number"],
    ["cooldownSeconds", "-1", "Must be at least 0"],
    ["direction", "sideways", "Must be one of auto, up, down"],
  ])("%s %j: %s", (name, text, error) => {
    expect(readForm("rebound_planner", { ...valid, [name]: text }).errors).toEqual({ [name]: error });
  });

  it("says so when no market is watched", () => {
    const values = { ...initialFieldValues("setup_hunter_auto", null), symbols: [] };
    expect(readForm("setup_hunter_auto", values).errors).toEqual({ symbols: "Choose at least one market" });
  });

  it("passes on numbers the catalogue entry carries beyond the table, and the form's values over the entry's", () => {
    const catalogue = { lots: 0.5, stake: 1.5, multiplier: 200, note: "text" };
    const { params, errors } = readForm(
      "setup_hunter_auto",
      { ...initialFieldValues("setup_hunter_auto", catalogue), lots: "0.8" },
      catalogue,
    );
    expect(errors).toEqual({});
    expect(params).toMatchObject({ lots: 0.8, stake: 1.5, multiplier: 200 });
    expect(params).not.toHaveProperty("note");
  });
});

describe("a stop loss above the stake", () => {
  it.each([
    ["rebound_planner", { baseStake: 1, stopLoss: 2 }, true],
    ["rebound_planner", { baseStake: 1, stopLoss: 1 }, false],
    ["rebound_planner", { baseStake: 1, stopLoss: 0.9 }, false],
    ["drift_follower", { stake: 1, stopLoss: 2 }, false],
  ])("%s %j: noted %s", (key, params, warned) => {
    const text = stopLossNote(key, params);
    expect(text !== null).toBe(warned);
    if (warned)
      expect(text).toContain("while the stake is below $2.00, the stop loss of a trade is its stake (first trade: $1.00)");
  });
});

describe("session limits", () => {
  it.each([
    ["rebound_planner", "", "5", { target: 0, limit: 5 }, null, null],
    ["rebound_planner", "10", "5.5", { target: 10, limit: 5.5 }, null, null],
    ["rebound_planner", "10", "", { target: 10, limit: 0 }, null, "A session loss limit is required"],
    ["rebound_planner", "", "0", { target: 0, limit: 0 }, null, "A session loss limit is required"],
    ["drift_follower", "", "-3", { target: 0, limit: 0 }, null, "Enter an amount"],
    ["drift_follower", "ten", "3", { target: 0, limit: 3 }, "Enter an amount", null],
    ["setup_hunter_auto", "", "", { target: 0, limit: 0 }, null, "A session loss limit is required"],
    ["loss_shield", "", "", { target: 0, limit: 0 }, null, null],
    ["loss_shield", "", "0", { target: 0, limit: 0 }, null, null],
    ["loss_shield", "", "x", { target: 0, limit: 0 }, null, "Enter an amount"],
  ])("%s target %j limit %j", (key, target, limit, limits, targetError, limitError) => {
    expect(readLimits(key, target, limit)).toEqual({ limits, targetError, limitError });
  });
});

describe("the bot configuration", () => {
  const base = {
    entry: { sku: "bot-drift-follower", name: "Drift Follower" },
    strategyType: "drift_follower",
    params: { stake: 2 },
    market: CRASH1000,
    limits: { target: 4, limit: 6 },
    wallet: "real" as const,
    usableBalance: 900,
  };
  const account = (kind: "real" | "virtual" | "simulated"): BotAccount => ({
    simulated: kind === "simulated",
    brokerVirtual: kind === "virtual",
    loginId: kind === "virtual" ? "VRTC1" : "CR1",
    currency: "USD",
    balance: 1000,
  });

  it.each([
    ["virtual", false, { isVirtual: true, confirmedReal: false, simulated: false }],
    ["real", false, { isVirtual: false, confirmedReal: false, simulated: false }],
    ["real", true, { isVirtual: false, confirmedReal: true, simulated: false }],
    // The simulated market moves no broker money, whatever the account in use is.
    ["simulated", false, { isVirtual: true, confirmedReal: false, simulated: true, wallet: "real" }],
    ["simulated", true, { isVirtual: true, confirmedReal: false, simulated: true, wallet: "real" }],
  ] as const)("on a %s account, confirmed %s", (kind, confirmedReal, expected) => {
    const config = buildBotConfig({ ...base, account: account(kind), confirmedReal });
    expect(config).toEqual({
      sku: "bot-drift-follower",
      name: "Drift Follower",
      strategyType: "drift_follower",
      params: { stake: 2 },
      symbol: CRASH1000,
      currency: "USD",
      sessionLimits: { target: 4, limit: 6 },
      usableBalance: 900,
      ...expected,
    });
  });
});

describe("an attached bot", () => {
  it.each([
    ["running", "good"],
    ["cooldown", "amber"],
    ["paused", "amber"],
    ["idle", "bad"],
    ["stopped", "bad"],
  ] as const)("a %s badge is %s", (state, tone) => {
    expect(stateTone(state)).toBe(tone);
  });

  it.each([
    ["running", false, [], { pause: true, resume: "hidden", stop: true, dismiss: false }],
    ["cooldown", false, [], { pause: true, resume: "hidden", stop: true, dismiss: false }],
    ["paused", false, [], { pause: false, resume: "disabled", stop: true, dismiss: false }],
    ["paused", true, [], { pause: false, resume: "enabled", stop: true, dismiss: false }],
    ["idle", false, [], { pause: false, resume: "hidden", stop: true, dismiss: false }],
    ["stopped", false, [trade("1", true)], { pause: false, resume: "hidden", stop: false, dismiss: false }],
    ["stopped", false, [trade("1", false)], { pause: false, resume: "hidden", stop: false, dismiss: true }],
  ] as const)("%s (reconciled %s, trades %j) offers %j", (state, reconciled, trades, controls) => {
    expect(controlsFor(botSnapshot({ state, reconciled, trades }))).toEqual(controls);
  });

  it.each([
    [null, false, false],
    [botSnapshot({ state: "idle" }), true, false],
    [botSnapshot({ state: "running" }), true, true],
    [botSnapshot({ state: "cooldown" }), true, true],
    [botSnapshot({ state: "paused" }), true, true],
    [botSnapshot({ state: "stopped", trades: [trade("1", false)] }), false, false],
    [botSnapshot({ state: "stopped", trades: [trade("1", true)] }), true, true],
  ])("%#: shown on the trade screen %s, replacing it asks first %s", (bot, shown, asks) => {
    expect(showsOnTradeScreen(bot)).toBe(shown);
    expect(wouldReplace(bot)).toBe(asks);
  });
});

describe("the trade screen's status line", () => {
  it.each([
    ["rebound running", botSnapshot({ pl: 1.5 }), { text: "Attached to Boom 500 · P/L ", tone: "good", pl: "$1.50" }],
    [
      "drift losing",
      botSnapshot({ strategyType: "drift_follower", pl: -0.3 }),
      { text: "Attached to Boom 500 · P/L ", tone: "bad", pl: "-$0.30" },
    ],
    ["rebound cooldown", botSnapshot({ state: "cooldown" }), { text: "Attached to Boom 500 · P/L ", tone: "good", pl: "$0.00" }],
    [
      "paused, reconciling",
      botSnapshot({ state: "paused", reconciled: false }),
      { text: "Connection lost - reconciling trades…", tone: null, pl: null },
    ],
    [
      "paused, reconciled",
      botSnapshot({ state: "paused", reconciled: true, strategyType: "loss_shield" }),
      { text: "Reconnected - trades reconciled, ready to resume", tone: null, pl: null },
    ],
    [
      "paused by the user",
      botSnapshot({ state: "paused", reconciled: true, activity: [{ time: 2, msg: "Paused by user", kind: "info" }] }),
      { text: "Paused by you - ready to resume", tone: null, pl: null },
    ],
    [
      "paused by a lost connection after an earlier pause by the user",
      botSnapshot({
        state: "paused",
        reconciled: true,
        activity: [
          { time: 4, msg: "Reconnected - trades reconciled, ready to resume (tap Resume)", kind: "good" },
          { time: 3, msg: "Connection disconnected - paused (existing trades keep their own TP/SL on Deriv)", kind: "bad" },
          { time: 2, msg: "Resumed by user", kind: "good" },
          { time: 1, msg: "Paused by user", kind: "info" },
        ],
      }),
      { text: "Reconnected - trades reconciled, ready to resume", tone: null, pl: null },
    ],
    [
      "shield watching",
      botSnapshot({ strategyType: "loss_shield" }),
      { text: "Watching your manual sessions today.", tone: null, pl: null },
    ],
    [
      "shield blocked",
      botSnapshot({ strategyType: "loss_shield", blocked: true, blockedReason: "Max sessions reached (6/6)" }),
      { text: "Max sessions reached (6/6)", tone: "bad", pl: null },
    ],
    [
      "hunter",
      botSnapshot({ strategyType: "setup_hunter_auto", params: { symbols: ["BOOM500", "CRASH500"] }, pl: -2 }),
      { text: "Watching 2 symbol(s) · P/L ", tone: "bad", pl: "-$2.00" },
    ],
    [
      "stopped, closing",
      botSnapshot({ state: "stopped", trades: [trade("1", true, 0.4), trade("2", true, 0.1), trade("3", false)], pl: 0.5 }),
      { text: "Stopping - closing 2 trade(s)… · P/L ", tone: "good", pl: "$0.50" },
    ],
  ])("%s", (_name, bot, line) => {
    expect(statusLine(bot)).toEqual(line);
  });

  it("names the watched markets of a Setup Hunter and the one market of any other bot", () => {
    expect(marketsText(botSnapshot())).toBe("Boom 500");
    expect(
      marketsText(
        botSnapshot({ strategyType: "setup_hunter_auto", params: { symbols: ["BOOM500", "CRASH500"] }, symbol: BOOM500 }),
      ),
    ).toBe("BOOM500, CRASH500 (sized on Boom 500)");
  });
});

describe("the activity log", () => {
  it.each([
    ["Refused to start: a session loss limit is required", "bad", "Refused"],
    ["bot-rebound-planner started on Boom 500", "good", "Started"],
    ["Buy 1 USD @ ×300 (contract #123)", "info", "Opened"],
    ["Contract #123 closed +0.50", "good", "Closed"],
    ["Contract #123 closed -2.00", "bad", "Closed"],
    ["Recovery level 1/4 - staking 2.2 USD", "info", "Ladder"],
    ["Loss - advancing the recovery ladder", "bad", "Ladder"],
    ["3 losses in a row - cooling down for 300s", "bad", "Cooldown"],
    ["Cooldown finished - resuming at base stake", "good", "Cooldown"],
    ["Spike detected (0.600%) - pausing new entries for 60s", "bad", "Spike"],
    ["Connection disconnected - paused (existing trades keep their own TP/SL on Deriv)", "bad", "Paused"],
    ["Reconnected - trades reconciled, ready to resume (tap Resume)", "good", "Reconciled"],
    ["Resumed by user", "good", "Resumed"],
    ["Paused by user", "info", "Paused"],
    ["Varnel restarted - paused (existing trades keep their own TP/SL on Deriv)", "bad", "Restarted"],
    ["Broker account changed - stopped (bots never follow an account switch)", "bad", "Account"],
    ["Daily loss limit reached (-25.00 / -20)", "bad", "Blocked"],
    ["Session target reached - stopping", "good", "Limit"],
    ["Stopped by user", "info", "Stopped"],
    ["Could not resolve lots sizing - falling back to configured stake/multiplier", "bad", "Sizing"],
    ["Trade failed [InvalidStake]: too low", "bad", "Failed"],
    ["Something new", "info", "Info"],
    ["Something went wrong", "bad", "Alert"],
  ] as const)("%s → %s", (msg, kind, label) => {
    expect(eventLabel({ msg, kind })).toBe(label);
  });

  it("exports newest first with UTC times, labels and texts a spreadsheet keeps as text", () => {
    const csv = activityCsv([
      { time: Date.UTC(2026, 11, 16, 8, 0, 5), msg: "Contract #7 closed -1.00", kind: "bad" },
      { time: Date.UTC(2026, 11, 16, 8, 0, 0), msg: 'Buy 1 USD @ ×300 (contract #7), "fast"', kind: "info" },
    ]);
    expect(csv).toBe(
      "\uFEFFtime_utc,event,kind,message\r\n" +
        "2026-12-16T08:00:05Z,Closed,bad,Contract #7 closed -1.00\r\n" +
        '2026-12-16T08:00:00Z,Opened,info,"Buy 1 USD @ ×300 (contract #7), ""fast"""\r\n',
    );
    expect(activityFileName("bot-drift-follower", Date.UTC(2026, 11, 16, 8, 0, 5))).toBe(
      "bot-activity-bot-drift-follower-20261216-080005.csv",
    );
  });
});
