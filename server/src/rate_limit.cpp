/*
 * Limits events per key over a sliding window, using rows in rate_events when a database was given
 * and otherwise a map of timestamp queues under one mutex. Each public method picks the store
 * first, then hands over to the matching helper. In both stores an event at time t stops counting
 * at t + window.
 */
#include "rate_limit.hpp"

#include <algorithm>

#include "db.hpp"

namespace varnel {

namespace {
constexpr const char* k_lock_prefix = "rate:";
// Rows past their window are removed every this many recorded events.
constexpr int64_t k_db_sweep_every = 1024;
}  // namespace

// The newest `limit` events decide, as in memory: the oldest of them has to leave the window.
int64_t RateLimiter::db_wait(std::string_view key, RateRule rule, int64_t now) {
  // No event ever fits such a rule; leaving here also keeps the OFFSET below from going negative.
  if (rule.limit <= 0) return std::max<int64_t>(1, rule.window);
  // With limit 5 this fetches the fifth newest event still in the window; no row means fewer than
  // five, so one more fits.
  auto s = m_db->conn().query(
      "SELECT at FROM rate_events WHERE key = ? AND at > ? ORDER BY at DESC, id DESC LIMIT 1 OFFSET ?", key,
      now - rule.window, static_cast<int64_t>(rule.limit - 1));
  if (!s.next()) return 0;
  const int64_t oldest = s.i64(0);
  s.run();
  return std::max<int64_t>(1, oldest + rule.window - now);
}

void RateLimiter::db_record(std::string_view key, RateRule rule, int64_t now) {
  auto& c = m_db->conn();
  const int64_t id = c.insert("INSERT INTO rate_events (key, at, expires_at) VALUES (?, ?, ?) RETURNING id",
                              key, now, now + rule.window);
  // The row id serves as a counter shared by all instances: each id divisible by 1024 clears the
  // expired rows of every key.
  if (id % k_db_sweep_every == 0) c.exec("DELETE FROM rate_events WHERE expires_at <= ?", now);
}

void RateLimiter::prune(Entry& e, int64_t now) const {
  while (!e.times.empty() && e.times.front() + e.window <= now) e.times.pop_front();
}

void RateLimiter::sweep(int64_t now) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    prune(it->second, now);
    it = it->second.times.empty() ? m_entries.erase(it) : std::next(it);
  }
  // Waiting until the map has doubled keeps sweeps rare: 3000 keys left means the next one comes
  // at 6000.
  m_sweep_at = std::max<size_t>(1024, m_entries.size() * 2);
}

int64_t RateLimiter::wait_seconds(std::string_view key, RateRule rule, int64_t now) {
  if (m_db) return db_wait(key, rule, now);
  std::lock_guard lock(m_mutex);
  return wait_locked(key, rule, now);
}

int64_t RateLimiter::take(std::string_view key, RateRule rule, int64_t now) {
  if (m_db) {
    // The count and the insert under the key's lock, so that instances cannot all slip under it.
    Transaction tx(m_db->conn(), k_lock_prefix + std::string(key));
    // Nothing has been written yet, so leaving without a commit loses nothing.
    if (const int64_t wait = db_wait(key, rule, now); wait > 0) return wait;
    db_record(key, rule, now);
    tx.commit();
    return 0;
  }
  std::lock_guard lock(m_mutex);
  if (const int64_t wait = wait_locked(key, rule, now); wait > 0) return wait;
  record_locked(key, rule, now);
  return 0;
}

int64_t RateLimiter::wait_locked(std::string_view key, RateRule rule, int64_t now) {
  auto it = m_entries.find(std::string(key));
  if (it == m_entries.end()) return 0;
  auto& e = it->second;
  // The window is that of the latest rule used with this key, and prune() goes by it.
  e.window = rule.window;
  prune(e, now);
  if (static_cast<int>(e.times.size()) < rule.limit) return 0;
  // The oldest event that keeps the count at the limit has to leave the window first.
  const int64_t oldest = e.times[e.times.size() - static_cast<size_t>(rule.limit)];
  // Limit 3, window 60, times 100, 110, 120 and now 130: the event at 100 decides, and the wait is
  // 100 + 60 - 130 = 30.
  return std::max<int64_t>(1, oldest + rule.window - now);
}

void RateLimiter::record(std::string_view key, RateRule rule, int64_t now) {
  if (m_db) return db_record(key, rule, now);
  std::lock_guard lock(m_mutex);
  record_locked(key, rule, now);
}

void RateLimiter::record_locked(std::string_view key, RateRule rule, int64_t now) {
  // Sweeping has to come before the entry is looked up, since it may erase entries and leave `e`
  // dangling.
  if (m_entries.size() >= m_sweep_at) sweep(now);
  auto& e = m_entries[std::string(key)];
  e.window = rule.window;
  prune(e, now);
  e.times.push_back(now);
  while (static_cast<int>(e.times.size()) > rule.limit) e.times.pop_front();
}

void RateLimiter::forget(std::string_view key, int64_t at) {
  if (m_db) {
    m_db->conn().exec(
        "DELETE FROM rate_events WHERE id = (SELECT id FROM rate_events WHERE key = ? AND at = ? ORDER BY id "
        "DESC "
        "LIMIT 1)",
        key, at);
    return;
  }
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(std::string(key));
  if (it == m_entries.end()) return;
  auto& times = it->second.times;
  const auto pos = std::find(times.rbegin(), times.rend(), at);
  // A reverse iterator's base() lies one past its element, so stepping on first gives the forward
  // iterator of the match. Searching from the back removes the newest match only.
  if (pos != times.rend()) times.erase(std::next(pos).base());
}

}  // namespace varnel
