#include "retention.hpp"

#include <array>
#include <atomic>

#include "db.hpp"

namespace varnel {

namespace {

constexpr int64_t k_day = 86400;
constexpr int64_t k_sweep_every = 60;

struct Rule {
  const char* sql;
  int64_t keep_seconds;
};

constexpr std::array<Rule, 4> k_rules = {{
    {"DELETE FROM telemetry WHERE created_at < ?", 90 * k_day},
    {"DELETE FROM bot_events WHERE created_at < ?", 90 * k_day},
    {"DELETE FROM outbox WHERE created_at < ?", 30 * k_day},
    {"DELETE FROM presence WHERE last_beat < ?", 30 * k_day},
}};

std::array<std::atomic<int64_t>, k_rules.size()> g_last_sweep{};

}  // namespace

void sweep_expired(Connection& c, Kept what, int64_t now) {
  const auto i = static_cast<std::size_t>(what);
  int64_t last = g_last_sweep[i].load();
  // One thread per minute wins the exchange and sweeps; a clock moved back sweeps again too.
  if (now - last < k_sweep_every && now >= last) return;
  if (!g_last_sweep[i].compare_exchange_strong(last, now)) return;
  c.exec(k_rules[i].sql, now - k_rules[i].keep_seconds);
}

}  // namespace varnel
