// A trade form on Boom 500 at 5000 with the broker's usual multipliers, for the form's tests.
import { MARKETS, type Market } from "../broker/constants";
import { initialTradeForm, reduceTradeForm, type TradeFormAction, type TradeFormState } from "./tradeForm";

export const BOOM_500 = MARKETS[1] as Market;
export const PRICE = 5000;
export const MULTIPLIERS = [100, 200, 300, 400, 500];

export function run(state: TradeFormState, ...actions: TradeFormAction[]): TradeFormState {
  return actions.reduce(reduceTradeForm, state);
}

/** The form once the market's data arrived: 0.10 lots x 5 trades, stake 5.00 at x100. */
export function readyForm(balance = 1000): TradeFormState {
  return run(
    initialTradeForm(),
    { type: "balance", balance },
    { type: "multipliers", multipliers: MULTIPLIERS },
    { type: "price", price: PRICE, at: 1 },
  );
}

/** Stake 10.00 at x100 (0.20 lots, $0.20 a point), `count` trades, the given target and loss limit typed. */
export function sizedForm(limit: string, count = "5", target = "10"): TradeFormState {
  return run(
    readyForm(),
    { type: "lotsTyped", text: "0.20" },
    { type: "countTyped", text: count },
    { type: "targetTyped", text: target },
    { type: "limitTyped", text: limit },
  );
}
