#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace varnel {

class Connection;

// A cached prepared statement in use; reset and cleared when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt), m_index(other.m_index) {
    other.m_stmt = nullptr;
  }
  ~Statement();

  Statement& bind(int64_t v);
  Statement& bind(int v) { return bind(static_cast<int64_t>(v)); }
  Statement& bind(bool v) { return bind(static_cast<int64_t>(v ? 1 : 0)); }
  Statement& bind(double v);
  Statement& bind(std::string_view v);
  Statement& bind(const std::string& v) { return bind(std::string_view(v)); }
  Statement& bind(const char* v) { return bind(std::string_view(v)); }
  Statement& bind(std::nullptr_t);
  template <class T>
  Statement& bind(const std::optional<T>& v) {
    if (v) return bind(*v);
    return bind(nullptr);
  }

  // Steps once; true while a row is available. Throws on database errors.
  bool next();
  // Runs a statement that returns no rows.
  void run();

  [[nodiscard]] bool is_null(int col) const;
  [[nodiscard]] int64_t i64(int col) const;
  [[nodiscard]] double f64(int col) const;
  [[nodiscard]] std::string text(int col) const;
  [[nodiscard]] std::optional<std::string> opt_text(int col) const;
  // JSON helpers: null for SQL NULL.
  [[nodiscard]] nlohmann::json j_int(int col) const;
  [[nodiscard]] nlohmann::json j_num(int col) const;
  [[nodiscard]] nlohmann::json j_text(int col) const;
  [[nodiscard]] nlohmann::json j_time(int col) const;  // epoch seconds as UTC text
  [[nodiscard]] bool boolean(int col) const { return i64(col) != 0; }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt;
  int m_index = 0;
};

// One SQLite connection (one per worker thread) with its statement cache.
class Connection {
 public:
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Statement prepare(std::string_view sql);
  template <class... A>
  Statement query(std::string_view sql, const A&... args) {
    Statement s = prepare(sql);
    (s.bind(args), ...);
    return s;
  }
  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    query(sql, args...).run();
  }
  void exec_script(const std::string& sql);
  [[nodiscard]] int64_t last_insert_id() const;
  [[nodiscard]] int changes() const;

 private:
  sqlite3* m_db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// Opens connections on demand, one per thread, all on the same file.
class Database {
 public:
  explicit Database(std::string path) : m_path(std::move(path)) {}
  Connection& conn();
  [[nodiscard]] const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without commit.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& m_conn;
  bool m_done = false;
};

}  // namespace varnel
