import { describe, expect, it } from "vitest";
import { BrokerError, connectionLost } from "../broker/brokerError";
import type { BrokerListener, BrokerMessage, BrokerRequest } from "../broker/types";
import { createLiveEngine, proposalRequest, type LiveEngineClient } from "./liveEngine";
import type { ContractUpdate, Order } from "./types";

type Answer = BrokerMessage | BrokerError;

/** A broker client that records what it is asked and answers each call from a table by call name. */
function fakeClient(answers: Partial<Record<string, Answer>> = {}) {
  const sent: BrokerRequest[] = [];
  const subscribed: BrokerRequest[] = [];
  const listeners: BrokerListener[] = [];
  const release = (): void => {};
  const client: LiveEngineClient = {
    send: async (request) => {
      sent.push(request);
      const call = Object.keys(answers).find((name) => name in request);
      const answer = call === undefined ? undefined : answers[call];
      if (answer instanceof BrokerError) throw answer;
      return answer ?? {};
    },
    subscribe: async (request, listener) => {
      subscribed.push(request);
      listeners.push(listener);
      return release;
    },
  };
  const emit = (message: BrokerMessage): void => listeners.forEach((listener) => listener(message));
  return { client, sent, subscribed, emit, release };
}

const ORDER: Order = { symbolCode: "BOOM500", side: "Buy", stake: 10, multiplier: 100, currency: "USD" };

const PROPOSAL = {
  proposal: {
    id: "prop-1",
    spot: 5000.123,
    limit_order: {
      take_profit: { order_amount: 1, value: "5012.345" },
      stop_loss: { order_amount: -5, value: "4990.100" },
      stop_out: { order_amount: -10, value: "4950.000" },
    },
  },
};
const BUY = { buy: { contract_id: 12345, balance_after: 990, buy_price: 10 } };

describe("proposalRequest", () => {
  const base = {
    proposal: 1,
    contract_type: "MULTUP",
    underlying_symbol: "BOOM500",
    amount: 10,
    basis: "stake",
    currency: "USD",
    multiplier: 100,
  };

  it.each<[string, Partial<Order>, boolean, BrokerRequest]>([
    ["a Buy without limits sends an empty limit order", {}, true, { ...base, limit_order: {} }],
    [
      "a Sell with both limits rounds them to the cent",
      { side: "Sell", tp: 1.005, sl: 2.345 },
      true,
      { ...base, contract_type: "MULTDOWN", limit_order: { take_profit: 1.01, stop_loss: 2.35 } },
    ],
    ["a take profit alone", { tp: 3 }, true, { ...base, limit_order: { take_profit: 3 } }],
    ["a stop loss alone", { sl: 4 }, true, { ...base, limit_order: { stop_loss: 4 } }],
    ["zero and null limits are none", { tp: 0, sl: null }, true, { ...base, limit_order: {} }],
    ["the stake is rounded to the cent", { stake: 10.005 }, true, { ...base, amount: 10.01, limit_order: {} }],
    ["a negative stop loss is left for the broker to refuse", { sl: -5 }, true, { ...base, limit_order: { stop_loss: -5 } }],
    ["without limits there is no limit order at all", { tp: 3, sl: 4 }, false, base],
  ])("%s", (_name, change, withLimits, expected) => {
    expect(proposalRequest({ ...ORDER, ...change }, { withLimits })).toEqual(expected);
  });

  it("leaves the contract type out for a side it does not know, so the broker refuses instead of opening a MULTDOWN", () => {
    const sent = JSON.parse(JSON.stringify(proposalRequest({ ...ORDER, side: "buy" as Order["side"] }, { withLimits: false })));
    expect(sent).not.toHaveProperty("contract_type");
  });

  it.each([
    ["take profit", { tp: Number.NaN }],
    ["stop loss", { sl: Number.POSITIVE_INFINITY }],
  ])("refuses a %s that is not a number rather than sending it as null (no limit)", (name, change) => {
    expect(() => proposalRequest({ ...ORDER, ...change }, { withLimits: true })).toThrow(
      expect.objectContaining({ code: "InputValidationFailed", message: `The ${name} is not a number` }),
    );
  });
});

describe("liveEngine placement", () => {
  it("prices the order, buys that proposal at most at the stake and maps the answers", async () => {
    const { client, sent } = fakeClient({ proposal: PROPOSAL, buy: BUY });
    const result = await createLiveEngine(client).placeMultiplierContract({ ...ORDER, stake: 10.004, tp: 1, sl: 5 });

    expect(sent).toEqual([
      { ...proposalRequest({ ...ORDER, tp: 1, sl: 5 }, { withLimits: true }) },
      { buy: "prop-1", price: 10 },
    ]);
    expect(result).toEqual({ contractId: "12345", entryPrice: 5000.123, tpPrice: 5012.345, slPrice: 4990.1, balanceAfter: 990 });
  });

  it.each<[string, unknown, unknown, { tpPrice: number | null; slPrice: number | null; balanceAfter: number | null }]>([
    ["no limit order and no balance", undefined, undefined, { tpPrice: null, slPrice: null, balanceAfter: null }],
    [
      "zero levels are none",
      { take_profit: { value: "0" }, stop_loss: { value: 0 } },
      "990.5",
      { tpPrice: null, slPrice: null, balanceAfter: 990.5 },
    ],
    [
      "unreadable levels are none",
      { take_profit: { value: "soon" }, stop_loss: {} },
      null,
      { tpPrice: null, slPrice: null, balanceAfter: null },
    ],
    ["numeric levels pass", { take_profit: { value: 5010 } }, 0, { tpPrice: 5010, slPrice: null, balanceAfter: 0 }],
  ])("%s", async (_name, limitOrder, balanceAfter, expected) => {
    const { client } = fakeClient({
      proposal: { proposal: { id: "p", spot: "5000.5", limit_order: limitOrder } },
      buy: { buy: { contract_id: 7, balance_after: balanceAfter } },
    });
    const result = await createLiveEngine(client).placeMultiplierContract(ORDER);
    expect(result).toEqual({ contractId: "7", entryPrice: 5000.5, ...expected });
  });

  it("sends no buy when the proposal is refused, failing with the broker's error unchanged", async () => {
    const refused = BrokerError.fromBroker({
      code: "ContractBuyValidationError",
      message: "Please enter a stake amount that's higher than $1.00.",
    });
    const { client, sent } = fakeClient({ proposal: refused, buy: BUY });
    await expect(createLiveEngine(client).placeMultiplierContract({ ...ORDER, stake: 0.5 })).rejects.toBe(refused);
    expect(sent.map((r) => Object.keys(r)[0])).toEqual(["proposal"]);
  });

  it("sends no buy when the proposal carries no id", async () => {
    const { client, sent } = fakeClient({ proposal: { proposal: { spot: 5000 } }, buy: BUY });
    await expect(createLiveEngine(client).placeMultiplierContract(ORDER)).rejects.toMatchObject({
      code: "InvalidContractProposal",
    });
    expect(sent).toHaveLength(1);
  });

  it("does not send a buy again when its answer is lost: the contract may exist", async () => {
    const lost = connectionLost();
    const { client, sent } = fakeClient({ proposal: PROPOSAL, buy: lost });
    await expect(createLiveEngine(client).placeMultiplierContract(ORDER)).rejects.toBe(lost);
    expect(sent.filter((r) => "buy" in r)).toHaveLength(1);
  });

  it("fails when the broker confirms a buy without a contract id", async () => {
    const { client } = fakeClient({ proposal: PROPOSAL, buy: { buy: { balance_after: 990 } } });
    await expect(createLiveEngine(client).placeMultiplierContract(ORDER)).rejects.toMatchObject({ code: "InvalidContractId" });
  });

  it("previews with the placement's request and reads the spot", async () => {
    const { client, sent } = fakeClient({ proposal: PROPOSAL });
    const order = { ...ORDER, tp: 2 };
    expect(await createLiveEngine(client).previewProposal(order)).toEqual({ spot: 5000.123 });
    expect(sent).toEqual([proposalRequest(order, { withLimits: true })]);

    const noSpot = fakeClient({ proposal: { proposal: { id: "p" } } });
    expect(await createLiveEngine(noSpot.client).previewProposal(ORDER)).toEqual({ spot: null });
  });

  // The proposal's validation_params as the broker answers them, and the bounds the preview carries.
  it.each<[string, unknown, { min?: number; max?: number } | undefined]>([
    ["as text", { stake: { min: "1.00", max: "2000.00" } }, { min: 1, max: 2000 }],
    ["as numbers", { stake: { min: 0.35, max: 3000 } }, { min: 0.35, max: 3000 }],
    ["a minimum only", { stake: { min: "5" } }, { min: 5 }],
    [
      "with the other limits beside",
      { stake: { min: "1.00", max: "2000.00" }, take_profit: { min: "0.01" } },
      { min: 1, max: 2000 },
    ],
    ["no stake member", { take_profit: { min: "0.01" } }, undefined],
    ["unreadable values", { stake: { min: "one", max: null } }, undefined],
    ["a maximum below the minimum is not believed", { stake: { min: "10", max: "2" } }, { min: 10 }],
    ["none at all", undefined, undefined],
  ])("reads the stake bounds of validation_params %s", async (_name, validationParams, stakeBounds) => {
    const { client } = fakeClient({ proposal: { proposal: { ...PROPOSAL.proposal, validation_params: validationParams } } });
    const preview = await createLiveEngine(client).previewProposal(ORDER);
    expect(preview.stakeBounds).toEqual(stakeBounds);
    expect("stakeBounds" in preview).toBe(stakeBounds !== undefined);
  });
});

describe("liveEngine contracts by id", () => {
  it("sells at the market with the broker's integer id", async () => {
    const { client, sent } = fakeClient({ sell: { sell: { balance_after: 1003.21, sold_for: 13.21 } } });
    expect(await createLiveEngine(client).sellContract("12345")).toEqual({ balanceAfter: 1003.21 });
    expect(sent).toEqual([{ sell: 12345, price: 0 }]);

    const bare = fakeClient({ sell: { sell: {} } });
    expect(await createLiveEngine(bare.client).sellContract("1")).toEqual({ balanceAfter: null });
  });

  it.each(["", "12a", "1e3", "-4", "12.0", " 12", "123456789012345678"])(
    "refuses the contract id %j without sending anything",
    async (id) => {
      const { client, sent, subscribed } = fakeClient();
      const engine = createLiveEngine(client);
      const refused = expect.objectContaining({ code: "InputValidationFailed", message: `Not a broker contract id: "${id}"` });
      await expect(engine.sellContract(id)).rejects.toEqual(refused);
      await expect(engine.fetchFinalContractState(id)).rejects.toEqual(refused);
      await expect(engine.subscribeContractUpdates(id, () => {})).rejects.toEqual(refused);
      expect(sent).toEqual([]);
      expect(subscribed).toEqual([]);
    },
  );

  it("hands every update's whole open contract to the listener and ignores other messages", async () => {
    const { client, subscribed, emit, release } = fakeClient();
    const seen: ContractUpdate[] = [];
    const off = await createLiveEngine(client).subscribeContractUpdates("42", (u) => seen.push(u));

    const update = { contract_id: 42, profit: 1.5, is_sold: 0, current_spot: 5001, limit_order: {} };
    emit({ msg_type: "proposal_open_contract", proposal_open_contract: update });
    emit({ msg_type: "ping", ping: "pong" });
    emit({ msg_type: "proposal_open_contract", proposal_open_contract: {} });
    emit({ msg_type: "proposal_open_contract", proposal_open_contract: { ...update, is_sold: 1 } });

    expect(subscribed).toEqual([{ proposal_open_contract: 1, contract_id: 42 }]);
    expect(seen).toHaveLength(2);
    expect(seen[0]).toBe(update);
    expect(seen[1]?.is_sold).toBe(1);
    expect(off).toBe(release);
  });

  it.each<[string, BrokerMessage, string[]]>([
    [
      "the open contracts' ids as text",
      { portfolio: { contracts: [{ contract_id: 11 }, { contract_id: 202 }, {}] } },
      ["11", "202"],
    ],
    ["none when the portfolio is empty", { portfolio: { contracts: [] } }, []],
    ["none when the answer has no contracts", { portfolio: {} }, []],
    ["none when the answer has no portfolio", {}, []],
  ])("portfolio: %s", async (_name, answer, ids) => {
    const { client, sent } = fakeClient({ portfolio: answer });
    expect(await createLiveEngine(client).fetchOpenContractIds()).toEqual(new Set(ids));
    expect(sent).toEqual([{ portfolio: 1 }]);
  });

  it.each<[string, BrokerMessage, boolean]>([
    [
      "the contract as the broker gave it",
      { proposal_open_contract: { contract_id: 9, profit: -2, is_sold: 1, status: "sold" } },
      true,
    ],
    ["none for a contract the broker does not know (empty object)", { proposal_open_contract: {} }, false],
    ["none when the answer has no contract", {}, false],
  ])("final state: %s", async (_name, answer, found) => {
    const { client, sent } = fakeClient({ proposal_open_contract: answer });
    const state = await createLiveEngine(client).fetchFinalContractState("9");
    expect(state).toBe(found ? answer.proposal_open_contract : null);
    expect(sent).toEqual([{ proposal_open_contract: 1, contract_id: 9 }]);
  });
});
