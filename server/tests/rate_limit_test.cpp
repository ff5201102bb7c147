// The sliding window of the attempt limiter: when it refuses, how long it asks to wait, and
// taking back an attempt. Each case runs on the limiter in memory and on the one that keeps its
// events in a database (a SQLite file here; the PostgreSQL runs of the server tests cover that one).
#include "rate_limit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "db.hpp"
#include "migrations.hpp"

namespace varnel {
namespace {

constexpr RateRule k_three_a_minute{3, 60};

class RateLimiterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) {
      m_limiter.emplace();
      return;
    }
    // The parameterised test's name holds a '/', which a file name cannot.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    m_path =
        std::filesystem::temp_directory_path() / ("varnel-rate-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove(m_path);
    m_db = std::make_unique<Database>(m_path.string());
    migrate(m_db->conn());
    m_limiter.emplace(m_db.get());
  }
  void TearDown() override {
    if (!m_db) return;
    std::filesystem::remove(m_path);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(m_path.string() + suffix);
  }
  RateLimiter& limiter() { return *m_limiter; }

 private:
  std::filesystem::path m_path;
  std::unique_ptr<Database> m_db;
  std::optional<RateLimiter> m_limiter;
};

TEST_P(RateLimiterTest, RefusesOverTheLimitUntilTheOldestEventLeavesTheWindow) {
  RateLimiter& limiter = this->limiter();
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1000), 0);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1010), 0);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1020), 0);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1030), 30);  // the event of 1000 leaves at 1060
  EXPECT_EQ(limiter.wait_seconds("a", k_three_a_minute, 1059), 1);
  EXPECT_EQ(limiter.take("a", k_three_a_minute, 1060), 0);  // a refused take counted nothing
  EXPECT_EQ(limiter.wait_seconds("a", k_three_a_minute, 1060), 10);
  EXPECT_EQ(limiter.wait_seconds("b", k_three_a_minute, 1060), 0);  // keys are separate
}

TEST_P(RateLimiterTest, ForgetTakesBackOneEvent) {
  RateLimiter& limiter = this->limiter();
  for (int64_t t : {100, 101, 102}) limiter.record("k", k_three_a_minute, t);
  EXPECT_GT(limiter.wait_seconds("k", k_three_a_minute, 103), 0);
  limiter.forget("k", 102);
  limiter.forget("k", 555);  // never recorded: no effect
  EXPECT_EQ(limiter.wait_seconds("k", k_three_a_minute, 103), 0);
  EXPECT_EQ(limiter.take("k", k_three_a_minute, 103), 0);
  EXPECT_EQ(limiter.wait_seconds("k", k_three_a_minute, 104), 56);
}

TEST_P(RateLimiterTest, ManyOldKeysAreSweptWithoutLosingLiveCounts) {
  RateLimiter& limiter = this->limiter();
  limiter.record("live", RateRule{1, 100000}, 0);
  for (int i = 0; i < 5000; ++i) limiter.record("old" + std::to_string(i), k_three_a_minute, i);
  EXPECT_GT(limiter.wait_seconds("live", RateRule{1, 100000}, 10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, RateLimiterTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Database" : "Memory";
                         });

}  // namespace
}  // namespace varnel
