// The execution engine on the broker: a multiplier contract is priced with a proposal and bought on
// that proposal, sold at the market, and followed through the broker's open-contract stream. Every
// contract's state lives at the broker; the engine keeps nothing but the streams its callers hold.
//
// Contract ids are text everywhere in the UI and integers at the broker: they are converted here,
// at the edge, and an id that is not a broker id is refused before anything is sent.
import { BrokerError, isRecord } from "../broker/brokerError";
import { derivWs, type DerivWsClient } from "../broker/derivWs";
import type { BrokerMessage, BrokerRequest } from "../broker/types";
import { round2, stakeBoundsOf } from "./sizing";
import type {
  ContractListener,
  ContractUpdate,
  ExecutionEngine,
  Order,
  PlacementResult,
  ProposalPreview,
  Release,
  Side,
} from "./types";

/** What the engine needs of the broker client; tests hand in a fake. */
export type LiveEngineClient = Pick<DerivWsClient, "send" | "subscribe">;

const CONTRACT_TYPES: Readonly<Record<Side, string>> = { Buy: "MULTUP", Sell: "MULTDOWN" };

/** Refused before anything reaches the broker: an order or id the engine cannot state correctly. */
function invalidInput(message: string): BrokerError {
  return new BrokerError("InputValidationFailed", message);
}

/**
 * A take profit or stop loss amount: none when absent or 0. Anything else non-finite is refused
 * rather than sent, because JSON turns NaN into null, which the broker reads as "no limit", and the
 * trader would hold a contract without the stop loss they asked for. A negative amount goes to the
 * broker, which refuses it with its own message.
 */
function limitAmount(amount: number | null | undefined, name: string): number | undefined {
  if (amount === undefined || amount === null || amount === 0) return undefined;
  if (typeof amount !== "number" || !Number.isFinite(amount)) throw invalidInput(`The ${name} is not a number`);
  return round2(amount);
}

/**
 * The proposal for an order, the same for the preview, the placement and the simulated engine's
 * commission quote (which leaves the limits out). With limits, `limit_order` is always sent, empty
 * when the order has neither a take profit nor a stop loss. A side other than "Buy" or "Sell" leaves
 * `contract_type` out, so the broker refuses the proposal instead of a contract opening the wrong way.
 */
export function proposalRequest(order: Order, { withLimits }: { withLimits: boolean }): BrokerRequest {
  const request: Record<string, unknown> = {
    proposal: 1,
    contract_type: CONTRACT_TYPES[order.side],
    underlying_symbol: order.symbolCode,
    amount: round2(order.stake),
    basis: "stake",
    currency: order.currency,
    multiplier: order.multiplier,
  };
  if (withLimits) {
    const limits: Record<string, number> = {};
    const tp = limitAmount(order.tp, "take profit");
    const sl = limitAmount(order.sl, "stop loss");
    if (tp !== undefined) limits.take_profit = tp;
    if (sl !== undefined) limits.stop_loss = sl;
    request.limit_order = limits;
  }
  return request;
}

/**
 * The broker's integer for a contract id. Only a digit string that is a safe integer passes: a
 * rounded or NaN id could sell, or report on, some other contract than the one meant.
 */
function brokerContractId(contractId: string): number {
  const text = String(contractId);
  const id = /^\d+$/.test(text) ? Number(text) : NaN;
  if (!Number.isSafeInteger(id)) throw invalidInput(`Not a broker contract id: "${text}"`);
  return id;
}

const recordOf = (value: unknown): Record<string, unknown> => (isRecord(value) ? value : {});

/** A finite number from a number or a numeric text (the broker sends prices as text); else null. */
function numberOrNull(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** A limit order's price level; none when absent, zero or not a number. */
function limitPrice(limitOrder: Record<string, unknown>, name: string): number | null {
  const price = numberOrNull(recordOf(limitOrder[name]).value);
  return price === 0 ? null : price;
}

/**
 * The contract in an open-contract answer. The broker answers an empty object for a contract it
 * does not know; that, like a message without the object, is no contract update.
 */
function openContractOf(message: BrokerMessage): ContractUpdate | null {
  const contract = message.proposal_open_contract;
  if (!isRecord(contract) || contract.contract_id === undefined || contract.contract_id === null) return null;
  return contract as ContractUpdate;
}

const contractIdText = (id: unknown): string | null =>
  typeof id === "number" && Number.isFinite(id) ? String(id) : typeof id === "string" && id !== "" ? id : null;

export function createLiveEngine(client: LiveEngineClient = derivWs): ExecutionEngine {
  return {
    async previewProposal(order: Order): Promise<ProposalPreview> {
      const answer = await client.send(proposalRequest(order, { withLimits: true }));
      const proposal = recordOf(answer.proposal);
      const preview: ProposalPreview = { spot: numberOrNull(proposal.spot) };
      // The broker states the stake bounds with every price; the trade screen sizes with them.
      const stakeBounds = stakeBoundsOf(proposal.validation_params);
      if (stakeBounds !== null) preview.stakeBounds = stakeBounds;
      return preview;
    },

    async placeMultiplierContract(order: Order): Promise<PlacementResult> {
      const answer = await client.send(proposalRequest(order, { withLimits: true }));
      const proposal = recordOf(answer.proposal);
      const proposalId = proposal.id;
      if (typeof proposalId !== "string" || proposalId === "") {
        throw new BrokerError("InvalidContractProposal", "Deriv did not return a price to buy at");
      }
      // `price` is the most we pay: the stake. The buy is sent once. If its answer is lost (the
      // socket drops while it is in flight) the contract may exist at the broker all the same, so
      // it is not sent again: the placement fails with the client's error and the caller finds out
      // what is open through fetchOpenContractIds.
      const bought = await client.send({ buy: proposalId, price: round2(order.stake) });
      const buy = recordOf(bought.buy);
      const contractId = contractIdText(buy.contract_id);
      if (contractId === null) {
        throw new BrokerError("InvalidContractId", "Deriv confirmed the purchase without a contract id");
      }
      const limits = recordOf(proposal.limit_order);
      return {
        contractId,
        entryPrice: numberOrNull(proposal.spot),
        tpPrice: limitPrice(limits, "take_profit"),
        slPrice: limitPrice(limits, "stop_loss"),
        balanceAfter: numberOrNull(buy.balance_after),
      };
    },

    async sellContract(contractId: string): Promise<{ balanceAfter: number | null }> {
      // Price 0 sells at whatever the market pays now. A sell is not repeated either: a lost answer
      // leaves the contract sold or open, which its update stream and the portfolio tell.
      const answer = await client.send({ sell: brokerContractId(contractId), price: 0 });
      return { balanceAfter: numberOrNull(recordOf(answer.sell).balance_after) };
    },

    async subscribeContractUpdates(contractId: string, listener: ContractListener): Promise<Release> {
      const request = { proposal_open_contract: 1, contract_id: brokerContractId(contractId) };
      return client.subscribe(request, (message) => {
        const contract = openContractOf(message);
        if (contract) listener(contract);
      });
    },

    async fetchOpenContractIds(): Promise<Set<string>> {
      const answer = await client.send({ portfolio: 1 });
      const contracts = recordOf(answer.portfolio).contracts;
      const ids = new Set<string>();
      if (Array.isArray(contracts)) {
        for (const contract of contracts) {
          const id = contractIdText(recordOf(contract).contract_id);
          if (id !== null) ids.add(id);
        }
      }
      return ids;
    },

    async fetchFinalContractState(contractId: string): Promise<ContractUpdate | null> {
      const answer = await client.send({ proposal_open_contract: 1, contract_id: brokerContractId(contractId) });
      return openContractOf(answer);
    },
  };
}

/** The engine of live users, on the UI's one broker client (nothing connects on import). */
export const liveEngine: ExecutionEngine = createLiveEngine();
