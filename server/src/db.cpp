#include "db.hpp"

#include <stdexcept>

#include "clock.hpp"

namespace varnel {

namespace {
[[noreturn]] void throw_db(sqlite3* db, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

Statement::~Statement() {
  if (m_stmt) {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
}

Statement& Statement::bind(int64_t v) {
  if (sqlite3_bind_int64(m_stmt, ++m_index, v) != SQLITE_OK) throw_db(m_db, "bind");
  return *this;
}
Statement& Statement::bind(double v) {
  if (sqlite3_bind_double(m_stmt, ++m_index, v) != SQLITE_OK) throw_db(m_db, "bind");
  return *this;
}
Statement& Statement::bind(std::string_view v) {
  if (sqlite3_bind_text(m_stmt, ++m_index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    throw_db(m_db, "bind");
  return *this;
}
Statement& Statement::bind(std::nullptr_t) {
  if (sqlite3_bind_null(m_stmt, ++m_index) != SQLITE_OK) throw_db(m_db, "bind");
  return *this;
}

bool Statement::next() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_db(m_db, "step");
}

void Statement::run() {
  while (next()) {}
}

bool Statement::is_null(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
int64_t Statement::i64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double Statement::f64(int col) const { return sqlite3_column_double(m_stmt, col); }
std::string Statement::text(int col) const {
  const auto* p = sqlite3_column_text(m_stmt, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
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

Connection::Connection(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    throw std::runtime_error("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(m_db, 5000);
  exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Connection::~Connection() {
  for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
  sqlite3_close(m_db);
}

Statement Connection::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = m_cache.find(key);
  if (it == m_cache.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) != SQLITE_OK)
      throw_db(m_db, "prepare");
    it = m_cache.emplace(std::move(key), stmt).first;
  }
  return Statement(m_db, it->second);
}

void Connection::exec_script(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("sql: " + msg);
  }
}

int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(m_db); }
int Connection::changes() const { return sqlite3_changes(m_db); }

Connection& Database::conn() {
  // One connection per thread and database: SQLite connections are not shared across threads.
  thread_local std::unordered_map<const Database*, std::unique_ptr<Connection>> connections;
  auto& slot = connections[this];
  if (!slot) slot = std::make_unique<Connection>(m_path);
  return *slot;
}

Transaction::Transaction(Connection& c) : m_conn(c) { m_conn.exec_script("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!m_done) {
    try {
      m_conn.exec_script("ROLLBACK");
    } catch (...) {}
  }
}

void Transaction::commit() {
  m_conn.exec_script("COMMIT");
  m_done = true;
}

}  // namespace varnel
