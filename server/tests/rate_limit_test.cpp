// The sliding window of the attempt limiter: when it refuses, how long it asks to wait, and
// taking back an attempt.
#include "rate_limit.hpp"

#include <gtest/gtest.h>

namespace varnel {
namespace {

constexpr RateRule k_three_a_minute{3, 60};

TEST(RateLimiter, RefusesOverTheLimitUntilTheOldestEventLeavesTheWindow) {
  RateLimiter limiter;
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1000), 0);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1010), 0);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1020), 0);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1030), 30);  // the event of 1000 leaves at 1060
  EXPECT_EQ(limiter.wait_seconds("a", k_three_a_minute, 1059), 1);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1060), 0);  // a refused take counted nothing
  EXPECT_EQ(limiter.wait_seconds("a", k_three_a_minute, 1060), 10);
  EXPECT_EQ(limiter.wait_seconds("b", k_three_a_minute, 1060), 0);  // keys are separate
}

TEST(RateLimiter, ForgetTakesBackOneEvent) {
  RateLimiter limiter;
  for (int64_t t : {100, 101, 102}) limiter.record("k", k_three_a_minute, t);
  EXPECT_GT(limiter.wait_seconds("k", k_three_a_minute, 103), 0);
  limiter.forget("k", 102);
  limiter.forget("k", 555);  // never recorded: no effect
  EXPECT_EQ(limiter.wait_seconds("k", k_three_a_minute, 103), 0);
  EXPECT_EQ(limiter.take("k", k_three_a_minute, 103), 0);
  EXPECT_EQ(limiter.wait_seconds("k", k_three_a_minute, 104), 56);
}

TEST(RateLimiter, ManyOldKeysAreSweptWithoutLosingLiveCounts) {
  RateLimiter limiter;
  limiter.record("live", RateRule{1, 100000}, 0);
  for (int i = 0; i < 5000; ++i) limiter.record("old" + std::to_string(i), k_three_a_minute, i);
  EXPECT_GT(limiter.wait_seconds("live", RateRule{1, 100000}, 10000), 0);
}

}  // namespace
}  // namespace varnel
