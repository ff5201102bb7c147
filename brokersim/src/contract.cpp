/*
 * Works out commission, profit and closing for a contract from its terms and a price, keeping no
 * state. evaluate() takes the profit from profit_at() and tests it against the limits.
 */
#include "contract.hpp"

#include <cmath>

namespace brokersim {

double round2(double amount) { return std::round(amount * 100.0) / 100.0; }

double commission_for(double rate, double stake, int multiplier) { return round2(rate * stake * multiplier); }

namespace {
double sign(const ContractTerms& t) { return t.side == ContractSide::up ? 1.0 : -1.0; }
}  // namespace

double profit_at(const ContractTerms& t, double spot) {
  if (t.entry <= 0) return -t.commission;
  // Stake 10, multiplier 100, entry 1000, commission 0.50, side up: at 1005 this is 10 * 100 * 5 /
  // 1000 - 0.50 = 4.50.
  const double raw = t.stake * t.multiplier * sign(t) * (spot - t.entry) / t.entry - t.commission;
  return std::max(round2(raw), -t.stake);
}

double price_for_profit(const ContractTerms& t, double profit) {
  const double exposure = t.stake * t.multiplier;
  if (exposure <= 0) return t.entry;
  return t.entry * (1.0 + sign(t) * (profit + t.commission) / exposure);
}

Evaluation evaluate(const ContractTerms& t, double spot) {
  Evaluation e{profit_at(t, spot), CloseReason::none};
  if (t.take_profit && e.profit >= *t.take_profit) {
    e.reason = CloseReason::take_profit;
  } else if (t.stop_loss && e.profit <= -*t.stop_loss) {
    e.reason = CloseReason::stop_loss;
  } else if (e.profit <= -t.stake) {
    e.reason = CloseReason::stop_out;
    e.profit = -t.stake;
  }
  return e;
}

const char* status_text(CloseReason r, double profit) {
  switch (r) {
    case CloseReason::none:
      return "open";
    case CloseReason::sold:
      return "sold";
    default:
      return profit > 0 ? "won" : "lost";
  }
}

}  // namespace brokersim
