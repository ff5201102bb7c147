import {
  exitPriceOf,
  isLostBuyOf,
  restoredText,
  runningSessionKey,
  signalNamesMarket,
  simRestoredText,
} from "./manualSessionRules";
import { storedSession } from "./manualSessionsFixture";
import type { ContractUpdate } from "./types";

describe("texts", () => {
  it.each([
    [1, 3, -3.2, "Synced. 1 trade still open, 3 closed while offline (P/L -$3.20)."],
    [2, 0, 0, "Synced. 2 trades still open, 0 closed while offline (P/L $0.00)."],
    [0, 1, 15, "Synced. 0 trades still open, 1 closed while offline (P/L $15.00)."],
  ])("restored: %i open, %i closed, %d", (open, closed, pl, text) => {
    expect(restoredText(open, closed, pl)).toBe(text);
  });

  it.each([
    [1, -0.5, "Synced. 1 simulated trade closed while offline (P/L -$0.50)."],
    [3, 2, "Synced. 3 simulated trades closed while offline (P/L $2.00)."],
  ])("simulated: %i closed, %d", (count, pl, text) => {
    expect(simRestoredText(count, pl)).toBe(text);
  });
});

describe("keys and names", () => {
  it("keys a stored session by market and broker login", () => {
    expect(runningSessionKey("BOOM500", "CR1")).toBe("BOOM500@CR1");
    expect(runningSessionKey("BOOM500", null)).toBe("BOOM500");
  });

  it.each([
    ["BOOM300", "BOOM300N", true],
    ["BOOM500", "BOOM500", true],
    ["BOOM500", "BOOM5000", false],
    ["CRASH300", "BOOM300N", false],
  ])("signal %s names %s: %s", (signal, code, names) => {
    expect(signalNamesMarket(signal, code)).toBe(names);
  });
});

describe("isLostBuyOf", () => {
  // A batch started at 1 000 000 ms on this machine that had bought contract 500 when a buy was lost.
  const record = storedSession({ startedAt: 1_000_000, contractIds: ["500"], side: "Buy", stake: 10 });
  const lost: ContractUpdate = {
    contract_id: 512,
    profit: 0,
    is_sold: 0,
    underlying: "BOOM500",
    contract_type: "MULTUP",
    buy_price: 10,
    purchase_time: 1001,
  };

  it.each<[string, Partial<ContractUpdate>, boolean]>([
    ["the simulator's contract", {}, true],
    ["the market named only by display name", { underlying: undefined, display_name: "Boom 500 Index" }, true],
    ["another market", { underlying: "CRASH500" }, false],
    ["a similar market", { underlying: "BOOM5000" }, false],
    ["the other side", { contract_type: "MULTDOWN" }, false],
    ["another stake", { buy_price: 12 }, false],
    ["already sold", { is_sold: 1 }, false],
    ["bought well before the batch", { purchase_time: 1000 - 600 }, false],
    ["bought while this machine's clock ran a minute ahead", { purchase_time: 1000 - 60 }, true],
    ["older than the batch's answered buy", { contract_id: 499 }, false],
  ])("%s: %s", (_case, fields, adopted) => {
    expect(isLostBuyOf({ ...lost, ...fields }, record, "BOOM500", "Boom 500")).toBe(adopted);
  });
});

describe("exitPriceOf", () => {
  // After a close the broker's current_spot keeps moving (5020 here); the exit fields hold the sale.
  const sold = { contract_id: 7, profit: -1, is_sold: 1, current_spot: 5020 };
  it.each<[string, Partial<ContractUpdate>, number | null]>([
    ["open: the latest spot", { is_sold: 0, current_spot: 5001.5 }, 5001.5],
    ["open: the latest spot as text", { is_sold: 0, current_spot: "5001.500" }, 5001.5],
    ["open without a spot", { is_sold: 0, current_spot: undefined }, null],
    ["sold: exit_spot as text", { exit_spot: "4990.250", exit_tick: 4991, sell_spot: 4992 }, 4990.25],
    ["sold: exit_spot as a number", { exit_spot: 4990.25 }, 4990.25],
    ["sold: exit_tick when exit_spot is missing", { exit_tick: 4991 }, 4991],
    ["sold: sell_spot last", { exit_spot: null, exit_tick: 0, sell_spot: "4992" }, 4992],
    ["sold with a true flag", { is_sold: true, exit_spot: "4990" }, 4990],
    ["sold naming no exit at all: the spot it carries", {}, 5020],
  ])("%s", (_name, fields, price) => {
    expect(exitPriceOf({ ...sold, ...fields } as ContractUpdate)).toBe(price);
  });
});
