#include "contract.hpp"

#include <cmath>

namespace brokersim {

double round2(double amount) { return std::round(amount * 100.0) / 100.0; }

double commission_for(double rate, double stake, int multiplier) {
  return round2(rate * stake * multiplier);
}

namespace {
double sign(const contract_terms& t) { return t.side == contract_side::up ? 1.0 : -1.0; }
}  // namespace

double profit_at(const contract_terms& t, double spot) {
  if (t.entry <= 0) return -t.commission;
  const double raw = t.stake * t.multiplier * sign(t) * (spot - t.entry) / t.entry - t.commission;
  return std::max(round2(raw), -t.stake);
}

double price_for_profit(const contract_terms& t, double profit) {
  const double exposure = t.stake * t.multiplier;
  if (exposure <= 0) return t.entry;
  return t.entry * (1.0 + sign(t) * (profit + t.commission) / exposure);
}

evaluation evaluate(const contract_terms& t, double spot) {
  evaluation e{profit_at(t, spot), close_reason::none};
  if (t.take_profit && e.profit >= *t.take_profit) {
    e.reason = close_reason::take_profit;
  } else if (t.stop_loss && e.profit <= -*t.stop_loss) {
    e.reason = close_reason::stop_loss;
  } else if (e.profit <= -t.stake) {
    e.reason = close_reason::stop_out;
    e.profit = -t.stake;
  }
  return e;
}

const char* status_text(close_reason r, double profit) {
  switch (r) {
    case close_reason::none: return "open";
    case close_reason::sold: return "sold";
    default: return profit > 0 ? "won" : "lost";
  }
}

}  // namespace brokersim
