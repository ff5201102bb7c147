// The shapes every trading module shares: orders, placement results, contract updates and the two
// interchangeable execution engines (the broker's, and the simulated market's for demo users).
import type { SimAccount, SimWallet } from "../vendor/apiTypes";

export type Side = "Buy" | "Sell";

/** A multiplier contract to open. Amounts are in the account currency. */
export interface Order {
  symbolCode: string;
  side: Side;
  stake: number;
  multiplier: number;
  /** The account currency, e.g. "USD". */
  currency: string;
  /** Take profit in money; absent (or 0) for none. */
  tp?: number | null;
  /** Stop loss in money; absent (or 0) for none. */
  sl?: number | null;
  /** Simulated contracts only: the simulated balance the contract belongs to. */
  wallet?: SimWallet;
}

export interface PlacementResult {
  contractId: string;
  entryPrice: number | null;
  /** Price levels at which the take profit and the stop loss fire; null when not set. */
  tpPrice: number | null;
  slPrice: number | null;
  /** The account balance after the buy, when the engine knows it. */
  balanceAfter: number | null;
}

/**
 * What contract listeners receive. The broker's engine passes the broker's whole
 * `proposal_open_contract` object, which carries more (e.g. `current_spot`, the exit price).
 */
export interface ContractUpdate {
  contract_id: string | number;
  profit: number;
  is_sold: boolean | number;
  current_spot?: number | string;
  [field: string]: unknown;
}

export type ContractListener = (update: ContractUpdate) => void;

/** What a preview tells: the price, and the stake bounds the broker states for the order, when it does. */
export interface ProposalPreview {
  spot: number | null;
  /** From the proposal's `validation_params.stake`; absent when the engine or the broker gives none. */
  stakeBounds?: { min?: number; max?: number };
}

export type Release = () => void;

/** The operations the trade screen and the session engine use; both engines offer them. */
export interface ExecutionEngine {
  /** Fails when the broker would refuse the order. */
  previewProposal(order: Order): Promise<ProposalPreview>;
  placeMultiplierContract(order: Order): Promise<PlacementResult>;
  sellContract(contractId: string): Promise<{ balanceAfter: number | null }>;
  /** The listener hears the contract's current state at once, then every change. */
  subscribeContractUpdates(contractId: string, listener: ContractListener): Promise<Release>;
  fetchOpenContractIds(): Promise<Set<string>>;
  fetchFinalContractState(contractId: string): Promise<ContractUpdate | null>;
}

/** What the simulated engine adds: settling closed contracts on the Varnel server. */
export interface SimExecutionEngine extends ExecutionEngine {
  /** Null when none of the ids is known; a server failure keeps every contract. */
  settleClosedContracts(wallet: SimWallet, contractIds: readonly string[]): Promise<SimAccount | null>;
  /** Settles the simulated contracts an earlier run left open; null when nothing was settled. */
  reconcileOfflineSimSessions(): Promise<{ closedCount: number; closedPl: number } | null>;
}

/** One closed trade in the trade history ("varnel_trade_history"), newest first. */
export interface TradeRecord {
  /** Contract id; unique in the list. */
  id: string;
  /** Market label, e.g. "Boom 500". */
  symbol: string;
  symbolCode: string;
  side: Side;
  stake: number;
  entryPrice: number | null;
  /** The spot at closing, when known. */
  exitPrice: number | null;
  pl: number;
  /** Milliseconds since the epoch. */
  openTime: number;
  closeTime: number;
}

/** One finished session in the journal ("varnel_sessions"), newest first. */
export interface SessionRecord {
  /**
   * Made by the client when the session is journalled and sent with the server copy, so that the
   * local and the server journal can be matched record by record.
   */
  sessionId?: string;
  /** End of the session, milliseconds since the epoch. */
  time: number;
  /** Market label. */
  symbol: string;
  trades: number;
  result: number;
  /** Catalogue code of the bot; absent for manual sessions. */
  botSku?: string;
  simulated?: boolean;
  signalEventId?: number | null;
}

/** Where engines and sessions write what closed. */
export interface TradeJournal {
  appendTradeHistory(record: TradeRecord): void;
  appendSession(record: SessionRecord): void;
}
