import { describe, expect, it } from "vitest";
import { formatMoney } from "./money";
import { buildOrder, deriveTradeForm, type TradeFormFlags } from "./tradeFigures";
import { BOOM_500, readyForm, run, sizedForm } from "./tradeFormFixture";
import {
  acknowledgementLabel,
  breakdownLines,
  closingHint,
  confirmationTexts,
  infoStrip,
  overrideHint,
  sizingHelpParagraphs,
  sideButtonLabel,
  stopLossNote,
  stopLossPlaceholder,
  summaryLine,
  unitsButtonLabel,
  untradableText,
} from "./tradeTexts";

const LIVE: TradeFormFlags = { advanced: false, simulated: false };
const SIMULATED: TradeFormFlags = { advanced: false, simulated: true };

describe("summary and buttons", () => {
  it("sums up the batch", () => {
    const state = sizedForm("20");
    expect(summaryLine(deriveTradeForm(state, LIVE), false)).toBe(
      "Placing 5 trades risking $20.00 total. Session ends automatically at +$10.00 profit or -$20.00 loss.",
    );
  });

  it("notes a session without target", () => {
    const state = run(sizedForm("20"), { type: "noTargetToggled", checked: true });
    expect(summaryLine(deriveTradeForm(state, { advanced: true, simulated: false }), true)).toBe(
      "Placing 5 trades risking $20.00 total. Session ends automatically at +$0.00 profit (no target set) or -$20.00 loss.",
    );
  });

  it("labels the buttons, the units and the acknowledgement", () => {
    expect([sideButtonLabel("Buy", 5), sideButtonLabel("Sell", 1)]).toEqual(["Buy ×5", "Sell ×1"]);
    expect([unitsButtonLabel(true), unitsButtonLabel(false)]).toEqual(["Points", "Currency"]);
    expect(acknowledgementLabel(5)).toBe(
      "No valid per-trade stop loss is set for 5 trades - I understand each trade can lose its full stake if I disconnect.",
    );
    expect(untradableText(BOOM_500)).toBe(
      "Trading is not offered for Boom 500 on your account — pricing works, but Deriv rejects the buy.",
    );
  });

  it("ends with the kind of account in use", () => {
    const common =
      "All trades on a symbol close automatically when its combined profit reaches the session target or loss hits the limit. " +
      'You can switch charts freely while trades are running — symbols with an open session are marked "Active" above.';
    expect(closingHint("virtual")).toBe(`${common} You are on a demo account.`);
    expect(closingHint("real")).toBe(`${common} You are on a REAL account — real money.`);
    // A demo-role user on a real broker account trades simulated money, as the badge says.
    expect(closingHint("simulated")).toBe(`${common} You are on a simulated account — no money at Deriv is used.`);
  });
});

describe("information strip", () => {
  it("shows the figures of a live batch", () => {
    expect(infoStrip(deriveTradeForm(sizedForm("20"), LIVE, { points: 180, estimate: true }))).toEqual({
      profitPerPoint: "$1.00 total · $0.20/trade",
      entryCost: null,
      maxLoss: "$4.00 (stops at $4.00 of $10.00 stake)",
      totalAtRisk: "$20.00",
      room: "~20 pts · recent avg gap ~180 pts (estimate)",
    });
  });

  it("shows a measured gap without the estimate mark, and no room without dollars per point", () => {
    expect(infoStrip(deriveTradeForm(sizedForm("20"), LIVE, { points: 97.4, estimate: false })).room).toBe(
      "~20 pts · recent avg gap ~97 pts",
    );
    expect(infoStrip(deriveTradeForm(sizedForm("20"), LIVE)).room).toBe("~20 pts");
    const loading = run(readyForm(), { type: "marketChanged", prefs: null, bounds: {} });
    expect(infoStrip(deriveTradeForm(loading, LIVE)).room).toBeNull();
  });

  it("tells simulated users the entry fee and that a trade can lose its stake", () => {
    const strip = infoStrip(deriveTradeForm(sizedForm("20"), SIMULATED));
    expect(strip.entryCost).toBe("~$0.07/trade");
    expect(strip.maxLoss).toBe("$10.00 (full stake - simulated trades run without a per-trade stop loss)");
    expect(strip.totalAtRisk).toBe("$20.00");
  });
});

describe("per-trade stop loss field", () => {
  it("offers the derived stop loss to live users", () => {
    const figures = deriveTradeForm(sizedForm("20"), LIVE);
    expect(stopLossPlaceholder(figures)).toBe("Auto: $4.00");
    expect(stopLossNote(figures)).toBeNull();
  });

  it("tells simulated users that no stop loss is applied", () => {
    const figures = deriveTradeForm(sizedForm("20"), SIMULATED);
    expect(stopLossPlaceholder(figures)).toBe("None - not used on simulated trades");
    expect(stopLossNote(figures)).toBe(
      "Simulated trades run without a per-trade stop loss: each one closes at its take profit, when the session " +
        "target or loss limit closes the batch, or when its whole stake is lost.",
    );
  });

  it.each([
    ["10", true, 0.2, "≈ $2.00"],
    ["2", false, 0.2, "≈ 10.0 pts"],
    ["", false, 0.2, null],
    ["2", false, 0, null],
    ["-1", false, 0.2, null],
    ["x", true, 0.2, null],
  ])("hints %j (points %s, $%s a point) as %j", (text, points, perPoint, hint) => {
    expect(overrideHint(text, points, perPoint)).toBe(hint);
  });
});

describe("sizing breakdown", () => {
  it("explains a stepped-up multiplier and the stop loss split", () => {
    // A balance of 200 cannot hold 5 x 50.00 at x100, so x200 with 25.00 a trade.
    const state = run(readyForm(200), { type: "lotsTyped", text: "1" }, { type: "limitTyped", text: "20" });
    expect(breakdownLines(state, deriveTradeForm(state, LIVE), BOOM_500)).toEqual([
      "1.00 lots × 5,000.00 = 5,000.00 notional",
      "Multiplier chosen = lowest allowed on Boom 500 that fits your balance → ×200 (stepped up from ×100 to fit your balance)",
      "Stake = notional / multiplier = 5,000.00 / 200 = 25.00 per trade",
      "Profit per point = stake × multiplier / price = 1.00 per point per trade (5.00 across 5 trades)",
      "Per-trade stop loss = loss limit / trades = 20.00 / 5 = 4.00 - each trade closes at this loss, before its 25.00 stake is consumed",
      "Room = effective closing threshold / profit per point = 4.00 / 1.00 = ~4 points of adverse movement",
    ]);
  });

  it("leaves out the stop loss line without a loss limit, and the plural for one trade", () => {
    const state = run(readyForm(), { type: "countTyped", text: "1" }, { type: "limitTyped", text: "" });
    expect(breakdownLines(state, deriveTradeForm(state, LIVE), BOOM_500)).toEqual([
      "0.10 lots × 5,000.00 = 500.00 notional",
      "Multiplier chosen = lowest allowed on Boom 500 that fits your balance → ×100",
      "Stake = notional / multiplier = 500.00 / 100 = 5.00 per trade",
      "Profit per point = stake × multiplier / price = 0.10 per point per trade (0.10 across 1 trade)",
      "Room = effective closing threshold / profit per point = 5.00 / 0.10 = ~50 points of adverse movement",
    ]);
  });

  it("tells simulated users their trades run to the session limit or the stake", () => {
    const state = sizedForm("20");
    const lines = breakdownLines(state, deriveTradeForm(state, SIMULATED), BOOM_500);
    expect(lines?.slice(4)).toEqual([
      "Per-trade stop loss: none on simulated trades - each trade runs until the session loss limit of 20.00 closes the batch, " +
        "or until its 10.00 stake is consumed",
      "Room = effective closing threshold / profit per point = 10.00 / 0.20 = ~50 points of adverse movement",
    ]);
  });

  it("is loading until a price and a multiplier are known", () => {
    const state = run(readyForm(), { type: "marketChanged", prefs: null, bounds: {} });
    expect(breakdownLines(state, deriveTradeForm(state, LIVE), BOOM_500)).toBeNull();
  });
});

describe("real-money confirmation", () => {
  const context = { market: BOOM_500, side: "Buy" as const, currency: "USD", brokerVirtual: false };
  const order = buildOrder(sizedForm("20"), LIVE, context);
  const account = { loginId: "CR90000123", lots: 0.1 };

  it("names the market, the account, and what each trade is", () => {
    expect(confirmationTexts(order, false, account)).toEqual({
      title: "Confirm real-money trade",
      text: "Placing 5 Buy trades on Boom 500 risking $20.00 total.",
      details: [
        { label: "Market", value: "Boom 500" },
        { label: "Account", value: "REAL CR90*****23" },
        { label: "Lots per trade", value: "0.10" },
        { label: "Stake × multiplier", value: `${formatMoney(order.stake)} × ${order.multiplier}` },
        { label: "Take profit each", value: "None" },
        { label: "Stop loss each", value: "$4.00" },
        { label: "Session target", value: "+$10.00" },
        { label: "Session loss limit", value: "-$20.00" },
      ],
      session: "Session ends automatically at +$10.00 profit or -$20.00 loss.",
      profitPerPoint: "Profit per point: $1.00",
      cancel: "Cancel",
      confirm: "Confirm Buy",
    });
  });

  it("says there is no target instead of a target of $0.00, and names a take profit and a missing stop loss", () => {
    const free = { ...order, sessionTarget: 0, tp: 2.5, sl: null };
    const texts = confirmationTexts(free, false, { loginId: null, lots: 0.25 });
    expect(texts.session).toBe("No target: the session ends automatically only at -$20.00 loss, or when every trade has closed.");
    expect(Object.fromEntries(texts.details.map((d) => [d.label, d.value]))).toMatchObject({
      Account: "REAL",
      "Lots per trade": "0.25",
      "Take profit each": "$2.50",
      "Stop loss each": "None - a trade can lose its whole stake",
      "Session target": "No target",
    });
    expect(JSON.stringify(texts)).not.toContain("+$0.00");
  });

  it("reads 'Placing…' while the batch is placed", () => {
    expect(confirmationTexts(order, true, account).confirm).toBe("Placing…");
  });
});

describe("sizing help", () => {
  it("tells live users where their stop losses run, and simulated users that they have none", () => {
    expect(sizingHelpParagraphs(false)[3]).toBe(
      "Per-trade stop losses run on Deriv's servers and protect you even if your connection drops; the session limit only works " +
        "while the app is online.",
    );
    expect(sizingHelpParagraphs(true)[3]).toBe(
      "Simulated trades carry no per-trade stop loss: each one runs until its take profit, the session target or loss limit, " +
        "or the loss of its whole stake.",
    );
    expect(sizingHelpParagraphs(true).slice(0, 3)).toEqual(sizingHelpParagraphs(false).slice(0, 3));
  });
});
