// The SQLite backend: one database file, WAL journal, one connection per thread.
#include <sqlite3.h>

#include <unordered_map>

#include "db.hpp"

namespace varnel {

namespace {

// Must be called before anything else uses the connection, as the next SQLite call may replace the
// message.
[[noreturn]] void throw_db(sqlite3* db, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Passes each call straight to one compiled statement, which it owns and finalizes. A row's
// columns are valid until the next step or reset.
class SqliteStatement final : public StatementImpl {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(m_stmt); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void bind_i64(int index, int64_t v) override {
    if (sqlite3_bind_int64(m_stmt, index, v) != SQLITE_OK) throw_db(m_db, "bind");
  }
  void bind_f64(int index, double v) override {
    if (sqlite3_bind_double(m_stmt, index, v) != SQLITE_OK) throw_db(m_db, "bind");
  }
  void bind_text(int index, std::string_view v) override {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before the
    // statement runs.
    if (sqlite3_bind_text(m_stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      throw_db(m_db, "bind");
  }
  void bind_null(int index) override {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) throw_db(m_db, "bind");
  }
  bool step() override {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_db(m_db, "step");
  }
  void reset() override {
    // The result code is ignored: it only repeats an error that step already threw. Resetting
    // keeps the bound values, hence the separate clearing.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
  [[nodiscard]] bool is_null(int col) const override {
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
  }
  [[nodiscard]] int64_t i64(int col) const override { return sqlite3_column_int64(m_stmt, col); }
  [[nodiscard]] double f64(int col) const override { return sqlite3_column_double(m_stmt, col); }
  [[nodiscard]] std::string text(int col) const override {
    // The text is fetched before its length because this call may convert the value, and the
    // length must be that of the converted text. NULL reads as an empty string.
    const auto* p = sqlite3_column_text(m_stmt, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
  }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) {
    // NOMUTEX leaves out SQLite's own locking of the connection, which relies on Database::conn
    // keeping each connection to one thread.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
      // SQLite may hand out a handle even when opening fails, so it is closed here, after its
      // message was copied.
      sqlite3_close(m_db);
      throw std::runtime_error("cannot open database " + path + ": " + msg);
    }
    // Waits up to five seconds for another connection's lock instead of failing at once. Set
    // first, so that the journal change below waits too.
    sqlite3_busy_timeout(m_db, 5000);
    // foreign_keys and synchronous are settings of the connection, not of the file, so they are
    // repeated on each open.
    exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  }
  ~SqliteConnection() override {
    // Statements must be finalized first: sqlite3_close refuses to close a connection that still
    // has some.
    m_cache.clear();
    sqlite3_close(m_db);
  }

  [[nodiscard]] Dialect dialect() const override { return Dialect::sqlite; }

  Statement prepare(std::string_view sql) override {
    std::string key(sql);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(m_db, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) != SQLITE_OK)
        throw_db(m_db, "prepare");
      it = m_cache.emplace(std::move(key), std::make_unique<SqliteStatement>(m_db, stmt)).first;
    }
    return Statement(it->second.get());
  }

  void exec_script(const std::string& sql) override {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      // SQLite allocated the message, so it is freed here once copied.
      sqlite3_free(err);
      throw std::runtime_error("sql: " + msg);
    }
  }

  [[nodiscard]] int changes() const override { return sqlite3_changes(m_db); }
  // SQLite has one writer per file, so the key makes no difference. Taking the write lock at the
  // start keeps a transaction that reads first from failing when it turns to writing.
  void begin(std::optional<std::string_view>) override { exec_script("BEGIN IMMEDIATE"); }

 private:
  sqlite3* m_db = nullptr;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> m_cache;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path) {
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace varnel
