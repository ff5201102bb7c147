#pragma once
// The storage seam: endpoints write SQL with `?` placeholders against Connection and Statement;
// behind them sits either one SQLite file (the default) or a PostgreSQL database that several
// server instances share. Where the two dialects differ, code asks Connection::dialect().
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnel {

enum class Dialect { sqlite, postgres };

// One prepared statement of a backend, owned by its connection's cache. Columns count from 0,
// parameters from 1.
class StatementImpl {
 public:
  virtual ~StatementImpl() = default;
  virtual void bind_i64(int index, int64_t v) = 0;
  virtual void bind_f64(int index, double v) = 0;
  virtual void bind_text(int index, std::string_view v) = 0;
  virtual void bind_null(int index) = 0;
  virtual bool step() = 0;
  // Back to unbound and not run, ready for the next use.
  virtual void reset() = 0;
  [[nodiscard]] virtual bool is_null(int col) const = 0;
  [[nodiscard]] virtual int64_t i64(int col) const = 0;
  [[nodiscard]] virtual double f64(int col) const = 0;
  [[nodiscard]] virtual std::string text(int col) const = 0;
};

// A cached prepared statement in use; reset and cleared when it goes out of scope.
class Statement {
 public:
  explicit Statement(StatementImpl* impl) : m_impl(impl) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : m_impl(other.m_impl), m_index(other.m_index) {
    other.m_impl = nullptr;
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
  bool next() { return m_impl->step(); }
  // Runs a statement that returns no rows.
  void run();

  [[nodiscard]] bool is_null(int col) const { return m_impl->is_null(col); }
  [[nodiscard]] int64_t i64(int col) const { return m_impl->i64(col); }
  [[nodiscard]] double f64(int col) const { return m_impl->f64(col); }
  [[nodiscard]] std::string text(int col) const { return m_impl->text(col); }
  [[nodiscard]] std::optional<std::string> opt_text(int col) const;
  // JSON helpers: null for SQL NULL.
  [[nodiscard]] nlohmann::json j_int(int col) const;
  [[nodiscard]] nlohmann::json j_num(int col) const;
  [[nodiscard]] nlohmann::json j_text(int col) const;
  [[nodiscard]] nlohmann::json j_time(int col) const;  // epoch seconds as UTC text
  [[nodiscard]] bool boolean(int col) const { return i64(col) != 0; }

 private:
  StatementImpl* m_impl;
  int m_index = 0;
};

// One connection (one per worker thread) with its statement cache.
class Connection {
 public:
  virtual ~Connection() = default;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] virtual Dialect dialect() const = 0;
  // Prepared once per connection and SQL text, then reused.
  virtual Statement prepare(std::string_view sql) = 0;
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
  // Runs an INSERT ... RETURNING id and answers the id.
  template <class... A>
  int64_t insert(std::string_view sql, const A&... args) {
    Statement s = query(sql, args...);
    if (!s.next()) throw std::runtime_error("insert returned no id");
    const int64_t id = s.i64(0);
    s.run();
    return id;
  }
  // Statements without parameters, separated by semicolons.
  virtual void exec_script(const std::string& sql) = 0;
  // Rows changed by the last INSERT, UPDATE or DELETE run on this connection.
  [[nodiscard]] virtual int changes() const = 0;
  // Starts a transaction that holds the write lock from its start (SQLite: BEGIN IMMEDIATE; on
  // PostgreSQL an advisory lock that every write transaction takes, so that their look-ups and
  // writes keep the order SQLite gives them). With a key it holds only that key's lock (and the
  // shared side of the whole-database one): transactions that touch nothing but one user's rows,
  // or one rate-limit key's, then run beside those of other keys.
  virtual void begin(std::optional<std::string_view> key) = 0;
  // Serialises schema changes and seeding between instances starting at once on one database.
  virtual void lock_schema() {}
  virtual void unlock_schema() {}
};

// Opens connections on demand, one per thread, all on the same database: a SQLite file path or a
// postgresql:// (or postgres://) address.
class Database {
 public:
  explicit Database(std::string address);
  Connection& conn();
  [[nodiscard]] const std::string& address() const { return m_address; }
  [[nodiscard]] Dialect dialect() const { return m_dialect; }

 private:
  std::string m_address;
  Dialect m_dialect;
  uint64_t m_id;  // names this database's connections in each thread, never reused
};

[[nodiscard]] bool is_postgres_address(std::string_view address);
[[nodiscard]] std::unique_ptr<Connection> open_sqlite(const std::string& path);
// Opens a PostgreSQL connection; a host that is not this machine is reached with sslmode=verify-full
// (see postgres_sslmode).
[[nodiscard]] std::unique_ptr<Connection> open_postgres(const std::string& address);
// The sslmode a PostgreSQL address is opened with: "verify-full" (the server's certificate checked
// against the trusted roots, and its name against the host) when a host it names, or PGHOST when it
// names none, is not loopback or a local socket; none when every host is local (the address as
// given). An address that asks a remote host for less, or that cannot be read, is an error.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> postgres_sslmode(
    const std::string& address);

// The lock key of transactions that change only this user's rows.
[[nodiscard]] std::string user_lock(int64_t user_id);

// BEGIN ... COMMIT; rolls back when left without commit. See Connection::begin for `key`.
class Transaction {
 public:
  explicit Transaction(Connection& c, std::optional<std::string_view> key = std::nullopt);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& m_conn;
  bool m_done = false;
};

}  // namespace varnel
