#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnel {

class Database;

// At most `limit` events per `window` seconds.
struct RateRule {
  int limit = 0;
  int64_t window = 0;
};

// Counts events per key (an account or a client address) in a sliding window. Shared by every
// thread of the server. In memory by default: keys whose events have all left their window are
// dropped from time to time, so memory follows the recent traffic only. Given a database, the
// events live in its rate_events table instead, so that every instance on that database counts
// against the same limits.
class RateLimiter {
 public:
  RateLimiter() = default;
  explicit RateLimiter(Database* shared) : m_db(shared) {}

  // Seconds until one more event of this key fits the rule; 0 when it fits now.
  [[nodiscard]] int64_t wait_seconds(std::string_view key, RateRule rule, int64_t now);
  // Counts one event at `now`.
  void record(std::string_view key, RateRule rule, int64_t now);
  // Counts one event when it fits the rule and answers 0; otherwise counts nothing and answers
  // the seconds to wait. One step, so parallel requests cannot all slip under the limit.
  [[nodiscard]] int64_t take(std::string_view key, RateRule rule, int64_t now);
  // Takes back one event recorded at `at` (an attempt that turned out not to count).
  void forget(std::string_view key, int64_t at);

 private:
  struct Entry {
    std::deque<int64_t> times;  // oldest first, at most `limit` of them
    int64_t window = 0;
  };
  [[nodiscard]] int64_t wait_locked(std::string_view key, RateRule rule, int64_t now);
  void record_locked(std::string_view key, RateRule rule, int64_t now);
  void prune(Entry& e, int64_t now) const;
  void sweep(int64_t now);
  [[nodiscard]] int64_t db_wait(std::string_view key, RateRule rule, int64_t now);
  void db_record(std::string_view key, RateRule rule, int64_t now);

  Database* m_db = nullptr;

  std::mutex m_mutex;
  std::unordered_map<std::string, Entry> m_entries;
  size_t m_sweep_at = 1024;
};

}  // namespace varnel
