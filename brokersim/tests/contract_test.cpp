/*
 * Checks the contract arithmetic on fixed numbers, with no server or clock involved. A small
 * builder makes the terms, and the tests pass them with a spot price to the profit, limit and
 * status functions. Most cases share one position, stake 10 with multiplier 100 at 5000 and
 * commission 0.07, so their results can be compared by hand.
 */
#include <gtest/gtest.h>

#include "contract.hpp"
#include "market.hpp"

namespace brokersim {
namespace {

// Limits left out stay empty, which means that the position has none.
ContractTerms terms(ContractSide side, double stake, int mult, double entry, double commission,
                    std::optional<double> tp = {}, std::optional<double> sl = {}) {
  ContractTerms t;
  t.side = side;
  t.stake = stake;
  t.multiplier = mult;
  t.entry = entry;
  t.commission = commission;
  t.take_profit = tp;
  t.stop_loss = sl;
  return t;
}

TEST(Commission, RateTimesStakeTimesMultiplierToTheCent) {
  // Stake times multiplier is 1000, 40000 and 500 in turn. The smallest of these does not pay the
  // least, because each market has its own rate.
  EXPECT_DOUBLE_EQ(commission_for(find_market("BOOM500")->commission_rate, 10, 100), 0.07);
  EXPECT_DOUBLE_EQ(commission_for(find_market("BOOM1000")->commission_rate, 100, 400), 2.0);
  EXPECT_DOUBLE_EQ(commission_for(find_market("CRASH300N")->commission_rate, 100, 5), 0.65);
}

TEST(Profit, FollowsTheSideAndNeverLosesMoreThanTheStake) {
  struct Row {
    ContractSide side;
    double spot;
    double profit;
  };
  // stake 10 x100 at 5000: one point is 0.20
  const Row rows[] = {
      {ContractSide::up, 5000, -0.07},   {ContractSide::up, 5010, 1.93},    {ContractSide::up, 4990, -2.07},
      {ContractSide::down, 4990, 1.93},  {ContractSide::down, 5010, -2.07}, {ContractSide::up, 4000, -10.0},
      {ContractSide::down, 6000, -10.0},
  };
  // At 5010 an up position earns 10 points at 0.20 less 0.07, which is 1.93. At 4000 the plain sum
  // would be -200.07, and the stake limits it to -10.
  for (const auto& r : rows) {
    EXPECT_DOUBLE_EQ(profit_at(terms(r.side, 10, 100, 5000, 0.07), r.spot), r.profit) << r.spot;
  }
}

TEST(Evaluate, FirstLimitReachedClosesTheContract) {
  struct Row {
    const char* name;
    ContractTerms t;
    double spot;
    CloseReason reason;
    double profit;
  };
  // A limit closes the contract at the tick's result, not at the limit: a take profit of 1 met at
  // 5020 pays 3.93, and a stop loss of 2 met at 5010 costs 2.07.
  const Row rows[] = {
      {"open inside the limits", terms(ContractSide::up, 10, 100, 5000, 0.07, 5.0, 5.0), 5001,
       CloseReason::none, 0.13},
      {"take profit", terms(ContractSide::up, 10, 100, 5000, 0.07, 1.0), 5005.35, CloseReason::take_profit,
       1.0},
      {"take profit passed by a spike fills at the tick", terms(ContractSide::up, 10, 100, 5000, 0.07, 1.0),
       5020, CloseReason::take_profit, 3.93},
      {"stop loss on a sell", terms(ContractSide::down, 10, 100, 5000, 0.07, {}, 2.0), 5010,
       CloseReason::stop_loss, -2.07},
      {"stop-out without a stop loss", terms(ContractSide::up, 10, 100, 5000, 0.07), 4700,
       CloseReason::stop_out, -10.0},
      {"stop-out exactly at the stake", terms(ContractSide::down, 10, 400, 5000, 0.26), 5012.435,
       CloseReason::stop_out, -10.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto e = evaluate(r.t, r.spot);
    EXPECT_EQ(e.reason, r.reason);
    EXPECT_DOUBLE_EQ(e.profit, r.profit);
  }
}

TEST(LimitPrices, PriceForProfitIsWhereTheProfitIsReached) {
  const auto up = terms(ContractSide::up, 10, 100, 5000, 0.07);
  EXPECT_NEAR(price_for_profit(up, 1.0), 5005.35, 1e-9);  // (tp + commission) / dollars per point
  EXPECT_NEAR(price_for_profit(up, -10.0), 4950.35, 1e-9);
  const auto down = terms(ContractSide::down, 10, 100, 5000, 0.07);
  EXPECT_NEAR(price_for_profit(down, -2.0), 5009.65, 1e-9);
  // Goes there and back: the price found for a profit must give that profit again, within a cent.
  for (double p : {1.0, -2.0, -10.0}) EXPECT_NEAR(profit_at(down, price_for_profit(down, p)), p, 0.01);
}

TEST(Status, WonOrLostByTheResultSoldWhenClosedByHand) {
  // A contract with no close reason is open even with a profit, and one sold by hand stays "sold"
  // even at a loss. The sign of the result decides in the other two cases.
  EXPECT_STREQ(status_text(CloseReason::none, 1), "open");
  EXPECT_STREQ(status_text(CloseReason::sold, -1), "sold");
  EXPECT_STREQ(status_text(CloseReason::take_profit, 1), "won");
  EXPECT_STREQ(status_text(CloseReason::stop_out, -10), "lost");
}

}  // namespace
}  // namespace brokersim
