import { afterEach, describe, expect, it, vi } from "vitest";
import { MARKETS } from "../broker/constants";
import type { BrokerMessage } from "../broker/types";
import {
  FALLBACK_MULTIPLIERS,
  LatestRequest,
  activeBadge,
  demoSignalBanner,
  lastKnownPriceNote,
  loadMarketOffer,
  loadMultipliers,
  multipliersFromContractsFor,
  offlineNotice,
  signalMarketName,
  spikeLine,
} from "./marketChoice";

function contractsFor(available: unknown[]): BrokerMessage {
  return { msg_type: "contracts_for", contracts_for: { available } } as BrokerMessage;
}

describe("multipliers of a contracts_for answer", () => {
  it("takes the MULTUP entry's range, ascending", () => {
    const answer = contractsFor([
      { contract_type: "MULTDOWN", multiplier_range: [10, 20] },
      { contract_type: "MULTUP", multiplier_range: [400, 100, 300, 200] },
    ]);
    expect(multipliersFromContractsFor(answer)).toEqual([100, 200, 300, 400]);
  });

  it.each([
    ["no MULTUP entry", contractsFor([{ contract_type: "MULTDOWN", multiplier_range: [10] }])],
    ["an empty range", contractsFor([{ contract_type: "MULTUP", multiplier_range: [] }])],
    ["no available list", { msg_type: "contracts_for", contracts_for: {} }],
    ["no answer at all", null],
  ])("falls back to 100-500 with %s", (_case, answer) => {
    expect(multipliersFromContractsFor(answer)).toEqual([100, 200, 300, 400, 500]);
  });
});

describe("loading a market's multipliers", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks the broker for the market's contracts", async () => {
    const send = vi.fn(async () => contractsFor([{ contract_type: "MULTUP", multiplier_range: [200, 100] }]));
    await expect(loadMultipliers({ send }, "BOOM500", new LatestRequest())).resolves.toEqual([100, 200]);
    expect(send).toHaveBeenCalledWith({ contracts_for: "BOOM500" });
  });

  it("falls back when the broker refuses", async () => {
    const send = vi.fn(async (): Promise<BrokerMessage> => {
      throw new Error("refused");
    });
    await expect(loadMultipliers({ send }, "BOOM500", new LatestRequest())).resolves.toEqual(FALLBACK_MULTIPLIERS);
  });

  it("falls back after 5 s without an answer", async () => {
    vi.useFakeTimers();
    const send = vi.fn(() => new Promise<BrokerMessage>(() => {}));
    const loading = loadMultipliers({ send }, "BOOM500", new LatestRequest());
    await vi.advanceTimersByTimeAsync(4999);
    let settled = false;
    void loading.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(loading).resolves.toEqual(FALLBACK_MULTIPLIERS);
  });

  it("drops the answer of a market left before it arrived", async () => {
    const answers: Array<(message: BrokerMessage) => void> = [];
    const send = vi.fn(() => new Promise<BrokerMessage>((resolve) => answers.push(resolve)));
    const requests = new LatestRequest();
    const first = loadMultipliers({ send }, "BOOM500", requests);
    const second = loadMultipliers({ send }, "CRASH500", requests);
    answers[0]?.(contractsFor([{ contract_type: "MULTUP", multiplier_range: [100] }]));
    answers[1]?.(contractsFor([{ contract_type: "MULTUP", multiplier_range: [300] }]));
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toEqual([300]);
  });
});

describe("whether the broker offers a market", () => {
  // The contracts_for answer, and what the trade screen reads of it.
  it.each<[string, () => Promise<BrokerMessage>, { multipliers: number[]; offered: boolean }]>([
    [
      "a multiplier range",
      async () => contractsFor([{ contract_type: "MULTUP", multiplier_range: [5, 1, 3] }]),
      { multipliers: [1, 3, 5], offered: true },
    ],
    ["no multiplier contracts", async () => contractsFor([]), { multipliers: [...FALLBACK_MULTIPLIERS], offered: false }],
    [
      "a refusal",
      () => Promise.reject(new Error("Trading is not offered for this asset.")),
      { multipliers: [...FALLBACK_MULTIPLIERS], offered: false },
    ],
  ])("%s", async (_name, send, offer) => {
    await expect(loadMarketOffer({ send }, "BOOM300N", new LatestRequest())).resolves.toEqual(offer);
  });
});

describe("the Active badge of a market tab", () => {
  const trades = [
    { symbolCode: "BOOM500", live: true, pl: -2 },
    { symbolCode: "BOOM500", live: true, pl: 2 },
    { symbolCode: "BOOM500", live: false, pl: -50 },
    { symbolCode: "CRASH500", live: true, pl: -0.01 },
    { symbolCode: "BOOM1000", live: false, pl: 5 },
  ];

  it.each([
    ["BOOM500", "profit"],
    ["CRASH500", "loss"],
    ["BOOM1000", null],
    ["BOOM300N", null],
  ])("on %s is %s", (code, tone) => {
    expect(activeBadge(trades, code)).toBe(tone);
  });
});

describe("price row and offline notices", () => {
  it("describes the market's spikes", () => {
    expect(spikeLine(MARKETS[1] as (typeof MARKETS)[number])).toBe("Spikes up · avg every 500 ticks");
    expect(spikeLine(MARKETS[3] as (typeof MARKETS)[number])).toBe("Spikes down · avg every 300 ticks");
  });

  it("says when the last known price arrived", () => {
    expect(lastKnownPriceNote(new Date(2026, 0, 5, 14, 5, 9).getTime())).toBe("last known price - 14:05:09");
    expect(lastKnownPriceNote(null)).toBe("last known price - —");
  });

  it("tells a broker outage from a lost network", () => {
    expect(offlineNotice(true)).toBe(
      "Can't reach Deriv's servers. Your open trades continue there and your take profit / stop loss remain active. " +
        "The session target/limit will resume monitoring once reconnected.",
    );
    expect(offlineNotice(false)).toBe(
      "No internet connection. Your open trades continue on Deriv's servers and your take profit / stop loss remain active. " +
        "The session target/limit will resume monitoring when you are back online.",
    );
  });
});

describe("demo signal banner", () => {
  it.each([
    ["BOOM300", "Boom 300"],
    ["BOOM1000", "Boom 1000"],
    ["CRASH300", "Crash 300"],
    ["CRASH500", "Crash 500"],
    ["BOOM300N", "BOOM300N"],
  ])("names %s %s", (code, name) => {
    expect(signalMarketName(code)).toBe(name);
  });

  it.each([
    [
      "up",
      false,
      "Signal — Boom 500",
      "Conditions building for a possible upward spike (Boom). Select Boom 500 and place a Buy trade to position for the move.",
    ],
    [
      "down",
      false,
      "Signal — Crash 500",
      "Conditions building for a possible downward spike (Crash). Select Crash 500 and place a Sell trade to position for the move.",
    ],
    [
      "down",
      true,
      "Spike incoming — Crash 500",
      "The spike is occurring now — if you are in a Sell trade, you may close it when your target is met.",
    ],
  ] as const)("a %s signal (armed %s) reads %s", (direction, armed, title, text) => {
    const symbol = direction === "up" ? "BOOM500" : "CRASH500";
    expect(demoSignalBanner({ symbol, direction }, armed)).toEqual({ title, text });
  });
});
