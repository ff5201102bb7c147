#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace brokersim {

double round2(double amount);

enum class ContractSide { up, down };  // MULTUP, MULTDOWN
enum class CloseReason { none, take_profit, stop_loss, stop_out, sold };

struct ContractTerms {
  ContractSide side = ContractSide::up;
  double stake = 0;
  int multiplier = 0;
  double entry = 0;
  double commission = 0;
  std::optional<double> take_profit;  // money, positive
  std::optional<double> stop_loss;    // money, positive
};

double commission_for(double rate, double stake, int multiplier);
// Running profit at `spot`, never below the loss of the whole stake.
double profit_at(const ContractTerms& t, double spot);
// Price at which the profit reaches `profit` (take profit: +tp, stop loss: -sl, stop-out: -stake).
double price_for_profit(const ContractTerms& t, double profit);

struct Evaluation {
  double profit = 0;
  CloseReason reason = CloseReason::none;
};
// What a tick at `spot` does to an open contract: the first limit reached closes it.
Evaluation evaluate(const ContractTerms& t, double spot);

const char* status_text(CloseReason r, double profit);

}  // namespace brokersim
