// What the trade screen needs from the rest of the application, in one context: the manual session
// controller, the execution engine's preview, the account in use, the connection, the multiplier
// requests and the tick feed. The composition root (ui/app/TradeRoot.tsx) fills it from the
// account, broker and shell contexts; tests hand in fakes.
import { createContext, useContext } from "react";
import type { MultiplierClient } from "../trading/marketChoice";
import type { ConnectionState, ManualSessionsSnapshot, ManualTrade, SessionOrder } from "../trading/manualSessionTypes";
import type { ExecutionEngine, Release } from "../trading/types";

/** The part of the manual session controller the screen drives. */
export interface TradeSessions {
  subscribe(listener: () => void): Release;
  getSnapshot(): ManualSessionsSnapshot;
  placeBatch(order: SessionOrder): Promise<void>;
  closeTrade(trade: Pick<ManualTrade, "id">): Promise<void>;
  closeAllPositions(): Promise<void>;
  answerConfirmation(yes: boolean): void;
  /** The broker offers these markets to the account in use: a refusal learned or assumed for them no longer holds. */
  offered?(symbols: readonly string[]): void;
}

/** Which money the trades use: the real broker account, its virtual one, or the simulated market. */
export type AccountKind = "real" | "virtual" | "simulated";

export interface TradeEnvironment {
  sessions: TradeSessions;
  engine: Pick<ExecutionEngine, "previewProposal">;
  /** A vendor "demo" user, trading on the simulated market. */
  simulated: boolean;
  /** The broker account in use is a virtual one. */
  brokerVirtual: boolean;
  /** The broker login in use, or null. */
  loginId: string | null;
  /** The account currency; "USD" when unknown. */
  currency: string;
  /** The balance of the account in use; 0 when unknown. */
  balance: number;
  connectionState: ConnectionState;
  browserOnline: boolean;
  multipliers: MultiplierClient;
  /** Follows the market's ticks (the simulated ones for simulated users) until released. */
  subscribeTicks(symbol: string, listener: (price: number) => void): Release;
}

export function accountKind(env: Pick<TradeEnvironment, "simulated" | "brokerVirtual">): AccountKind {
  if (env.simulated) return "simulated";
  return env.brokerVirtual ? "virtual" : "real";
}

export const TradeEnvironmentContext = createContext<TradeEnvironment | null>(null);

/** The environment, or null while no broker session exists (the shell shows its veil then). */
export function useTradeEnvironment(): TradeEnvironment | null {
  return useContext(TradeEnvironmentContext);
}
