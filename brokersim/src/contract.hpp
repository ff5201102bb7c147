#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace brokersim {

double round2(double amount);

enum class contract_side { up, down };  // MULTUP, MULTDOWN
enum class close_reason { none, take_profit, stop_loss, stop_out, sold };

struct contract_terms {
  contract_side side = contract_side::up;
  double stake = 0;
  int multiplier = 0;
  double entry = 0;
  double commission = 0;
  std::optional<double> take_profit;  // money, positive
  std::optional<double> stop_loss;    // money, positive
};

double commission_for(double rate, double stake, int multiplier);
// Running profit at `spot`, never below the loss of the whole stake.
double profit_at(const contract_terms& t, double spot);
// Price at which the profit reaches `profit` (take profit: +tp, stop loss: -sl, stop-out: -stake).
double price_for_profit(const contract_terms& t, double profit);

struct evaluation {
  double profit = 0;
  close_reason reason = close_reason::none;
};
// What a tick at `spot` does to an open contract: the first limit reached closes it.
evaluation evaluate(const contract_terms& t, double spot);

const char* status_text(close_reason r, double profit);

}  // namespace brokersim
