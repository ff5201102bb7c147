#include "rate_limit.hpp"

#include <algorithm>

namespace varnel {

void RateLimiter::prune(Entry& e, int64_t now) const {
  while (!e.times.empty() && e.times.front() + e.window <= now) e.times.pop_front();
}

void RateLimiter::sweep(int64_t now) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    prune(it->second, now);
    it = it->second.times.empty() ? m_entries.erase(it) : std::next(it);
  }
  m_sweep_at = std::max<size_t>(1024, m_entries.size() * 2);
}

int64_t RateLimiter::wait_seconds(std::string_view key, RateRule rule, int64_t now) {
  std::lock_guard lock(m_mutex);
  return wait_locked(key, rule, now);
}

int64_t RateLimiter::take(std::string_view key, RateRule rule, int64_t now) {
  std::lock_guard lock(m_mutex);
  if (const int64_t wait = wait_locked(key, rule, now); wait > 0) return wait;
  record_locked(key, rule, now);
  return 0;
}

int64_t RateLimiter::wait_locked(std::string_view key, RateRule rule, int64_t now) {
  auto it = m_entries.find(std::string(key));
  if (it == m_entries.end()) return 0;
  auto& e = it->second;
  e.window = rule.window;
  prune(e, now);
  if (static_cast<int>(e.times.size()) < rule.limit) return 0;
  // The oldest event that keeps the count at the limit has to leave the window first.
  const int64_t oldest = e.times[e.times.size() - static_cast<size_t>(rule.limit)];
  return std::max<int64_t>(1, oldest + rule.window - now);
}

void RateLimiter::record(std::string_view key, RateRule rule, int64_t now) {
  std::lock_guard lock(m_mutex);
  record_locked(key, rule, now);
}

void RateLimiter::record_locked(std::string_view key, RateRule rule, int64_t now) {
  if (m_entries.size() >= m_sweep_at) sweep(now);
  auto& e = m_entries[std::string(key)];
  e.window = rule.window;
  prune(e, now);
  e.times.push_back(now);
  while (static_cast<int>(e.times.size()) > rule.limit) e.times.pop_front();
}

void RateLimiter::forget(std::string_view key, int64_t at) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(std::string(key));
  if (it == m_entries.end()) return;
  auto& times = it->second.times;
  const auto pos = std::find(times.rbegin(), times.rend(), at);
  if (pos != times.rend()) times.erase(std::next(pos).base());
}

}  // namespace varnel
