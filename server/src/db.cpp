/*
 * Holds the part of database access that both backends share. Database picks the dialect from its
 * address and gives each thread its own connection, opened on first use. Statements from that
 * connection number their parameters in the order of the bind calls and reset the cached
 * implementation when they end. Transaction begins in its constructor and rolls back in its
 * destructor unless commit succeeded.
 */
#include "db.hpp"

#include <atomic>
#include <unordered_map>

#include "clock.hpp"

namespace varnel {

Statement::~Statement() {
  // A moved-from statement has no implementation left, so only the last holder resets it.
  if (m_impl) m_impl->reset();
}

Statement& Statement::bind(int64_t v) {
  m_impl->bind_i64(++m_index, v);
  return *this;
}
Statement& Statement::bind(double v) {
  m_impl->bind_f64(++m_index, v);
  return *this;
}
Statement& Statement::bind(std::string_view v) {
  m_impl->bind_text(++m_index, v);
  return *this;
}
Statement& Statement::bind(std::nullptr_t) {
  m_impl->bind_null(++m_index);
  return *this;
}

void Statement::run() {
  while (next()) {}
}

std::optional<std::string> Statement::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
nlohmann::json Statement::j_int(int col) const {
  return is_null(col) ? nlohmann::json(nullptr) : nlohmann::json(i64(col));
}
nlohmann::json Statement::j_num(int col) const {
  return is_null(col) ? nlohmann::json(nullptr) : nlohmann::json(f64(col));
}
nlohmann::json Statement::j_text(int col) const {
  return is_null(col) ? nlohmann::json(nullptr) : nlohmann::json(text(col));
}
nlohmann::json Statement::j_time(int col) const {
  return is_null(col) ? nlohmann::json(nullptr) : nlohmann::json(utc_text(i64(col)));
}

bool is_postgres_address(std::string_view address) {
  return address.starts_with("postgresql://") || address.starts_with("postgres://");
}

Database::Database(std::string address)
    : m_address(std::move(address)),
      m_dialect(is_postgres_address(m_address) ? Dialect::postgres : Dialect::sqlite),
      m_id([] {
        static std::atomic<uint64_t> next{1};
        return next++;
      }()) {}

Connection& Database::conn() {
  // One connection per thread and database: neither backend's connections are shared across threads.
  thread_local std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections;
  // If opening throws, the slot stays null and the next call on this thread tries again. The map
  // closes its connections when the thread ends.
  auto& slot = connections[m_id];
  if (!slot) slot = m_dialect == Dialect::postgres ? open_postgres(m_address) : open_sqlite(m_address);
  return *slot;
}

std::string user_lock(int64_t user_id) { return "user:" + std::to_string(user_id); }

Transaction::Transaction(Connection& c, std::optional<std::string_view> key) : m_conn(c) {
  m_conn.begin(key);
}

Transaction::~Transaction() {
  if (!m_done) {
    try {
      // A destructor must not throw, so a failing rollback is swallowed.
      m_conn.exec_script("ROLLBACK");
    } catch (...) {}
  }
}

void Transaction::commit() {
  m_conn.exec_script("COMMIT");
  // Set only after COMMIT succeeded: if it throws, the destructor still sends ROLLBACK.
  m_done = true;
}

}  // namespace varnel
