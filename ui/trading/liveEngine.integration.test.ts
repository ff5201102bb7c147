// The broker's execution engine in Node over a real account socket against the broker simulator:
// contracts bought with their take profit and stop loss, closed by the broker when a spike carries
// them to the take profit, sold at the market, listed by the portfolio, and refused (stake bounds,
// a market the account may not trade) without leaving a contract or a debit behind.
import WebSocket from "ws";
import { createBrokerRest } from "../broker/brokerRest";
import { DerivWsClient } from "../broker/derivWs";
import type { BrokerMessage } from "../broker/types";
import { simPost, simTokenSet } from "../test/brokerSimAccount";
import { startBrokerSim, type StandIn } from "../test/standins";
import { createLiveEngine, type LiveEngineClient } from "./liveEngine";
import { exitPriceOf } from "./manualSessionRules";
import { LatestRequest, loadMarketOffer } from "./marketChoice";
import type { ContractUpdate, ExecutionEngine, Order } from "./types";

const CLIENT_ID = "LiveEngineClient0001";
const REDIRECT = "https://varnel.test/deriv-callback";
const ACCOUNT = "CR100001"; // alice's real account, seeded with USD 1000.00
const WAIT_MS = 10_000;

let sim: StandIn;
let client: DerivWsClient;
let engine: ExecutionEngine;
/** Every answer the engine received, newest last. */
let answers: BrokerMessage[];
/** Runs just before the engine's next buy goes out, once. */
let beforeBuy: (() => Promise<void>) | null = null;

const cents = (n: number): number => Math.round(n * 100) / 100;

function stuck(what: string): Error {
  return new Error(`timed out after ${WAIT_MS} ms waiting for ${what}; simulator said:\n${sim.output().slice(-800)}`);
}

/** Polls until the check holds; fails with the description after WAIT_MS. */
async function eventually(what: string, check: () => boolean): Promise<void> {
  const deadline = Date.now() + WAIT_MS;
  while (!check()) {
    if (Date.now() > deadline) throw stuck(what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function eventuallyAsync(what: string, check: () => Promise<boolean>): Promise<void> {
  const deadline = Date.now() + WAIT_MS;
  while (!(await check())) {
    if (Date.now() > deadline) throw stuck(what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function balance(): Promise<number> {
  const answer = await client.send({ balance: 1 });
  return Number((answer.balance as { balance: number }).balance);
}

/** The last proposal the engine was answered. */
function lastProposal(): Record<string, unknown> {
  const found = [...answers].reverse().find((a) => a.msg_type === "proposal");
  if (!found) throw new Error("the engine received no proposal");
  return found.proposal as Record<string, unknown>;
}

const levelOf = (contract: Record<string, unknown>, name: string): Record<string, unknown> =>
  (contract.limit_order as Record<string, Record<string, unknown>>)[name] ?? {};

const ORDER: Order = { symbolCode: "BOOM500", side: "Buy", stake: 10, multiplier: 100, currency: "USD" };

beforeAll(async () => {
  sim = await startBrokerSim(["--tick-ms", "50", "--seed", "21", "--oauth-client", `${CLIENT_ID}=${REDIRECT}`]);
  const rest = createBrokerRest({ restBase: sim.httpBase, tokenUrl: `${sim.httpBase}/oauth2/token`, clientId: CLIENT_ID });
  const token = (await simTokenSet(sim, { clientId: CLIENT_ID, redirect: REDIRECT })).access_token;
  const quiet = { info: () => {}, warn: () => {}, error: (...a: unknown[]) => console.error(...a) };
  client = new DerivWsClient({ WebSocketImpl: WebSocket, publicUrl: `${sim.wsBase}/trading/v1/options/ws/public`, log: quiet });
  client.connectOtp(await rest.requestOtpUrl(ACCOUNT, token), { otpReconnect: () => rest.requestOtpUrl(ACCOUNT, token) });
  await eventually("the account socket to open", () => client.status === "connected");
  // The engine's own client is the real one; this wrapper only keeps the answers for comparison.
  const recording: LiveEngineClient = {
    send: async (request) => {
      if ("buy" in request && beforeBuy) {
        const hook = beforeBuy;
        beforeBuy = null;
        await hook();
      }
      const answer = await client.send(request);
      answers.push(answer);
      return answer;
    },
    subscribe: (request, listener) => client.subscribe(request, listener),
  };
  engine = createLiveEngine(recording);
});

beforeEach(() => {
  answers = [];
  beforeBuy = null;
});

afterEach(async () => {
  // Fresh balances and no contracts for the next case; the socket stays on its account.
  await simPost(sim, "/control/reset");
});

afterAll(async () => {
  client?.logout();
  await sim?.stop();
});

describe("the live engine against the broker simulator", () => {
  it("buys with take profit and stop loss, and the broker closes it at the take profit on a spike", async () => {
    const before = await balance();
    const order = { ...ORDER, tp: 1, sl: 5 };
    const placed = await engine.placeMultiplierContract(order);

    const proposal = lastProposal();
    expect(placed.entryPrice).toBe(proposal.spot);
    expect(placed.tpPrice).toBe(Number(levelOf(proposal, "take_profit").value));
    expect(placed.slPrice).toBe(Number(levelOf(proposal, "stop_loss").value));
    // A Buy's take profit lies above the entry and its stop loss below.
    expect(placed.tpPrice).toBeGreaterThan(placed.entryPrice ?? Infinity);
    expect(placed.slPrice).toBeLessThan(placed.entryPrice ?? -Infinity);
    expect(placed.balanceAfter).toBe(cents(before - order.stake));
    expect(placed.contractId).toMatch(/^\d+$/);

    // The contract carries the limits asked for, at levels that differ from the proposal's only by
    // the move of the price between the proposal and the fill.
    const contract = await engine.fetchFinalContractState(placed.contractId);
    expect(contract).not.toBeNull();
    const opened = contract as ContractUpdate;
    expect(levelOf(opened, "take_profit").order_amount).toBe(1);
    expect(levelOf(opened, "stop_loss").order_amount).toBe(-5);
    const fillShift = Math.abs(Number(opened.entry_spot) - (placed.entryPrice ?? 0));
    expect(Math.abs(Number(levelOf(opened, "take_profit").value) - (placed.tpPrice ?? 0))).toBeLessThanOrEqual(
      fillShift * 1.01 + 0.0015,
    );
    expect(Math.abs(Number(levelOf(opened, "stop_loss").value) - (placed.slPrice ?? 0))).toBeLessThanOrEqual(
      fillShift * 1.01 + 0.0015,
    );

    const updates: ContractUpdate[] = [];
    const release = await engine.subscribeContractUpdates(placed.contractId, (u) => updates.push(u));
    try {
      // The first answer is replayed at once: the listener knows the contract's state without waiting.
      expect(updates[0]?.contract_id).toBe(Number(placed.contractId));
      await eventually("a streamed update", () => updates.length > 1);
      await simPost(sim, "/control/spike", { symbol: "BOOM500" });
      await eventually("the contract sold at its take profit", () => updates.some((u) => u.is_sold));
    } finally {
      release();
    }
    const last = updates[updates.length - 1] as ContractUpdate;
    expect(last.is_sold).toBe(1);
    expect(last.profit).toBeGreaterThanOrEqual(1);
    expect(last.status).toBe("won");

    const final = await engine.fetchFinalContractState(placed.contractId);
    expect(final?.is_sold).toBe(1);
    expect(final?.profit).toBe(last.profit);
    expect(await engine.fetchOpenContractIds()).not.toContain(placed.contractId);
  });

  it("sells at the market: the portfolio lists the contract until then, and the balance takes the proceeds", async () => {
    expect(await engine.fetchOpenContractIds()).toEqual(new Set());
    const kept = await engine.placeMultiplierContract({ ...ORDER, stake: 4 });
    const sold = await engine.placeMultiplierContract({ ...ORDER, side: "Sell", stake: 5 });
    expect(await engine.fetchOpenContractIds()).toEqual(new Set([kept.contractId, sold.contractId]));

    const updates: ContractUpdate[] = [];
    const release = await engine.subscribeContractUpdates(sold.contractId, (u) => updates.push(u));
    const { balanceAfter } = await engine.sellContract(sold.contractId);
    expect(balanceAfter).toBe(await balance());
    // The stream tells its listener of the close, which is how a session learns a trade it closed is over.
    try {
      await eventually("the sold contract's last update", () => updates.some((u) => u.is_sold));
    } finally {
      release();
    }

    const final = await engine.fetchFinalContractState(sold.contractId);
    expect(final).toMatchObject({ contract_id: Number(sold.contractId), is_sold: 1 });
    expect(balanceAfter).toBe(cents((kept.balanceAfter ?? NaN) - 5 + Number(final?.sell_price)));
    expect(await engine.fetchOpenContractIds()).toEqual(new Set([kept.contractId]));

    // Selling it again is the broker's refusal, passed on as it came.
    await expect(engine.sellContract(sold.contractId)).rejects.toMatchObject({ code: "InvalidSellContractProposal" });
  });

  it.each<[string, number, string]>([
    ["below the minimum", 0.5, "higher than $1.00"],
    ["above the maximum", 2500, "lower than $2000.00"],
  ])("refuses a stake %s with the broker's message, in the preview as in the placement", async (_name, stake, bound) => {
    const before = await balance();
    const order = { ...ORDER, stake };
    for (const attempt of [engine.previewProposal(order), engine.placeMultiplierContract(order)]) {
      const error = await attempt.then(
        () => null,
        (e: unknown) => e as { code: string; message: string },
      );
      expect(error?.code).toBe("ContractBuyValidationError");
      expect(error?.message).toContain(bound);
    }
    expect(answers.some((a) => a.msg_type === "buy")).toBe(false);
    expect(await balance()).toBe(before);
    expect(await engine.fetchOpenContractIds()).toEqual(new Set());
  });

  it("prices a market the account may not trade but refuses the buy with InvalidInputAsset, leaving nothing open", async () => {
    const before = await balance();
    const order: Order = { ...ORDER, symbolCode: "BOOM300N", multiplier: 5, tp: 1 };

    const { spot } = await engine.previewProposal(order);
    expect(spot).toBeGreaterThan(0);

    await expect(engine.placeMultiplierContract(order)).rejects.toMatchObject({ code: "InvalidInputAsset" });
    expect(await engine.fetchOpenContractIds()).toEqual(new Set());
    expect(await balance()).toBe(before);
  });

  it("fails a buy whose answer is lost without buying again; the portfolio shows the one contract it made", async () => {
    const before = await balance();
    // The proposal is answered; the buy is carried out but its answer held, and then the socket drops.
    beforeBuy = () => simPost(sim, "/control/stall").then(() => undefined);
    const placing = engine.placeMultiplierContract({ ...ORDER, stake: 7 });
    placing.catch(() => {}); // awaited below, after the drop
    await eventuallyAsync("the buy carried out with its answer held", async () => {
      const state = (await (await fetch(`${sim.httpBase}/control/state`)).json()) as { faults: { stalled_answers: number } };
      return state.faults.stalled_answers > 0;
    });
    await simPost(sim, "/control/drop");
    await expect(placing).rejects.toMatchObject({ code: "Disconnected", message: "Connection lost" });
    await simPost(sim, "/control/release"); // the held answer goes to the dropped socket, i.e. nowhere

    await eventually("the account socket back", () => client.status === "connected");
    const open = await engine.fetchOpenContractIds();
    expect(open.size).toBe(1);
    expect(await balance()).toBe(cents(before - 7));
    expect(answers.filter((a) => a.msg_type === "buy")).toEqual([]);
  });

  it("tells a listener of a take profit that fired while the socket was down, once the stream is restored", async () => {
    const placed = await engine.placeMultiplierContract({ ...ORDER, tp: 1 });
    const updates: ContractUpdate[] = [];
    const release = await engine.subscribeContractUpdates(placed.contractId, (u) => updates.push(u));
    try {
      await simPost(sim, "/control/drop");
      await eventually("the drop", () => client.status !== "connected");
      await simPost(sim, "/control/spike", { symbol: "BOOM500" });
      await eventually("the close heard after the reconnect", () => updates.some((u) => u.is_sold));
    } finally {
      release();
    }
    expect(updates[updates.length - 1]).toMatchObject({ contract_id: Number(placed.contractId), is_sold: 1 });
    expect(updates[updates.length - 1]?.profit).toBeGreaterThanOrEqual(1);
  });

  it("previews with the stake bounds the broker states in validation_params", async () => {
    const preview = await engine.previewProposal(ORDER);
    expect(lastProposal().validation_params).toMatchObject({ stake: { min: "1.00", max: "2000.00" } });
    expect(preview.stakeBounds).toEqual({ min: 1, max: 2000 });
  });

  it("follows a contract that closed before it was asked for: one final state, its exit held while the market moves", async () => {
    const placed = await engine.placeMultiplierContract(ORDER);
    await engine.sellContract(placed.contractId);

    const updates: ContractUpdate[] = [];
    const release = await engine.subscribeContractUpdates(placed.contractId, (u) => updates.push(u));
    release();
    expect(updates).toHaveLength(1);
    const closed = updates[0] as ContractUpdate;
    expect(closed).toMatchObject({ contract_id: Number(placed.contractId), is_sold: 1 });
    const exit = exitPriceOf(closed);
    expect(exit).toBe(Number(closed.exit_spot));
    expect(exit).toBeGreaterThan(0);

    // Later answers' current_spot follows the market; the exit price read from them does not.
    let later: ContractUpdate | null = null;
    await eventuallyAsync("the market to move past the exit", async () => {
      later = await engine.fetchFinalContractState(placed.contractId);
      return later !== null && Number(later.current_spot) !== exit;
    });
    expect(exitPriceOf(later as unknown as ContractUpdate)).toBe(exit);
  });

  it("reads the markets the broker offers the account from contracts_for", async () => {
    const offer = (symbol: string) => loadMarketOffer(client, symbol, new LatestRequest());
    // Request, the simulator's answer for this account, and the trade screen's reading.
    expect(await offer("BOOM500")).toEqual({ multipliers: [100, 200, 300, 400], offered: true });
    expect(await offer("BOOM300N")).toMatchObject({ offered: false });
    await simPost(sim, `/control/accounts/${ACCOUNT}`, { refused_markets: [] });
    expect(await offer("BOOM300N")).toEqual({ multipliers: [1, 2, 3, 4, 5], offered: true });
  });

  it("knows no final state of a contract the account does not hold", async () => {
    expect(await engine.fetchFinalContractState("999999999")).toBeNull();
  });
});
