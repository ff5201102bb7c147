// The PostgreSQL backend (libpq): what several server instances share. Statements are prepared once
// per connection with `?` turned into `$n`; parameters go as text and PostgreSQL infers their types
// from where they stand, results come back as text.
#include <libpq-fe.h>

#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "db.hpp"

namespace varnel {

namespace {

// Type number of a boolean column, whose text form is "t" or "f" and not a digit; i64 needs it to
// answer 1 or 0.
constexpr unsigned k_bool_oid = 16;
// Fixed numbers for advisory locks: the one instances take while they migrate and seed and the one
// of write transactions. Keyed transactions lock a hash of their key besides.
constexpr const char* k_schema_lock = "7256001";
constexpr const char* k_write_lock = "7256002";

// FNV-1a: the same number for a key in every instance and build.
int64_t key_hash(std::string_view key) {
  uint64_t h = 14695981039346656037ULL;
  for (const char ch : key) {
    // The cast keeps bytes above 127 from being sign-extended, which would change the hash where
    // char is signed.
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ULL;
  }
  // The lock functions take a signed 64-bit number, so the bits are reused as they are. Two keys
  // with the same hash merely wait for each other.
  return static_cast<int64_t>(h);
}

// `?` outside quotes and comments becomes $1, $2, ...
std::string numbered_placeholders(std::string_view sql) {
  // "a = ? AND b = '?'" becomes "a = $1 AND b = '?'": numbers count only the marks that were
  // replaced.
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (quote) {
      // A doubled quote inside a literal closes it and opens it again at the next character, so
      // 'it''s ?' stays quoted to its end.
      if (ch == quote) quote = 0;
      out += ch;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      out += ch;
    } else if (ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string_view::npos ? sql.size() : end;
      out.append(sql.substr(i, stop - i));
      // The loop's increment then lands on the newline, which is copied as an ordinary character.
      i = stop - 1;
    } else if (ch == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += ch;
    }
  }
  return out;
}

class PgConnection;

// Collects parameters as text and runs the query on the first step. libpq delivers the whole
// result at once, so later steps only move m_row through it. The columns may be read only after a
// step that returned true.
class PgStatement final : public StatementImpl {
 public:
  PgStatement(PgConnection& conn, std::string name, std::string sql)
      : m_conn(conn), m_name(std::move(name)), m_sql(std::move(sql)) {}
  ~PgStatement() override { clear_result(); }
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;

  void bind_i64(int index, int64_t v) override {
    // The longest int64_t takes 20 characters, sign included, so the conversion cannot run out of
    // room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    slot(index) = std::string(buf, end);
  }
  void bind_f64(int index, double v) override {
    // to_chars writes the shortest text that reads back as the same double, at most 24 characters.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    slot(index) = std::string(buf, end);
  }
  void bind_text(int index, std::string_view v) override { slot(index) = std::string(v); }
  void bind_null(int index) override { slot(index) = std::nullopt; }

  bool step() override;
  void reset() override {
    clear_result();
    m_params.clear();
  }

  [[nodiscard]] bool is_null(int col) const override { return PQgetisnull(m_result, m_row, col) != 0; }
  [[nodiscard]] int64_t i64(int col) const override {
    const char* v = PQgetvalue(m_result, m_row, col);
    if (PQftype(m_result, col) == k_bool_oid) return v[0] == 't' ? 1 : 0;
    return std::strtoll(v, nullptr, 10);
  }
  [[nodiscard]] double f64(int col) const override {
    return std::strtod(PQgetvalue(m_result, m_row, col), nullptr);
  }
  [[nodiscard]] std::string text(int col) const override {
    return std::string(PQgetvalue(m_result, m_row, col),
                       static_cast<size_t>(PQgetlength(m_result, m_row, col)));
  }

 private:
  std::optional<std::string>& slot(int index) {
    // Binding index 3 first makes three slots; those not bound stay empty and are sent as NULL.
    if (m_params.size() < static_cast<size_t>(index)) m_params.resize(static_cast<size_t>(index));
    return m_params[static_cast<size_t>(index) - 1];
  }
  void clear_result() {
    if (m_result) PQclear(m_result);
    // A null result also means "not run yet": the next step executes the query again.
    m_result = nullptr;
    m_row = -1;
  }

  PgConnection& m_conn;
  std::string m_name;
  std::string m_sql;
  // Connections start at generation 1, so 0 makes the first step prepare the statement on the
  // server.
  uint64_t m_prepared_generation = 0;
  std::vector<std::optional<std::string>> m_params;
  PGresult* m_result = nullptr;
  int m_row = -1;
};

// Connects with the sslmode the address needs (libpq reads the address as its dbname and lets the
// later sslmode override whatever the address or PGSSLMODE says).
PGconn* connect(const std::string& address) {
  // Three outcomes: an error throws before any connection is tried, an empty value opens the
  // address unchanged, and a mode is passed on top of the address.
  const auto sslmode = postgres_sslmode(address);
  if (!sslmode) throw std::runtime_error("cannot connect to the database: " + sslmode.error());
  if (!*sslmode) return PQconnectdb(address.c_str());
  const char* keys[] = {"dbname", "sslmode", nullptr};
  const char* values[] = {address.c_str(), (*sslmode)->c_str(), nullptr};
  return PQconnectdbParams(keys, values, /*expand_dbname=*/1);
}

bool is_local_host(std::string_view host) {
  // To libpq an empty host means its default, a leading slash a socket directory and a leading @
  // an abstract socket.
  if (host.empty() || host.front() == '/' || host.front() == '@' || host == "localhost") return true;
  boost::system::error_code ec;
  const auto a = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && a.is_loopback();
}

// The entries of a comma-separated libpq list (hosts, host addresses).
std::vector<std::string_view> list_entries(std::string_view list) {
  std::vector<std::string_view> out;
  // An empty list gives one empty entry, which is_local_host counts as local; "a,,b" gives "a", ""
  // and "b".
  for (std::size_t start = 0;;) {
    const auto comma = list.find(',', start);
    out.push_back(
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// Owns the libpq connection and the statements prepared on it. Errors from scripts, preparing and
// running all end in fail(), which reopens a lost connection and raises the generation; each
// statement compares that number with its own before it runs.
class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string& address) : m_conn(connect(address)) {
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
      // The message belongs to the connection, so it is copied before PQfinish frees it. PQfinish
      // is needed after a failed connect too, and accepts null.
      std::string msg = m_conn ? PQerrorMessage(m_conn) : "out of memory";
      PQfinish(m_conn);
      throw std::runtime_error("cannot connect to the database: " + msg);
    }
    // Notices ("already exists, skipping") are expected during migrations; nothing to show.
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
  }
  ~PgConnection() override {
    m_cache.clear();
    PQfinish(m_conn);
  }

  [[nodiscard]] Dialect dialect() const override { return Dialect::postgres; }

  Statement prepare(std::string_view sql) override {
    std::string key(sql);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
      // Entries leave the cache only in the destructor, so its size gives a fresh name: s0, s1 and
      // so on.
      auto stmt = std::make_unique<PgStatement>(*this, "s" + std::to_string(m_cache.size()),
                                                numbered_placeholders(sql));
      it = m_cache.emplace(std::move(key), std::move(stmt)).first;
    }
    // The same SQL text gives the same object, so one use must end before the text is prepared
    // again on this connection; otherwise both share parameters and result.
    return Statement(it->second.get());
  }

  void exec_script(const std::string& sql) override {
    // PQexec takes several statements in one string and returns the result of the last one, or of
    // the one that failed.
    PGresult* r = PQexec(m_conn, sql.c_str());
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string msg = PQresultErrorMessage(r);
      PQclear(r);
      fail("sql", msg);
    }
    PQclear(r);
  }

  [[nodiscard]] int changes() const override { return m_changes; }
  void begin(std::optional<std::string_view> key) override {
    if (!key) {
      // A transaction-level lock: COMMIT or ROLLBACK releases it, so no unlock call exists.
      exec_script(std::string("BEGIN; SELECT pg_advisory_xact_lock(") + k_write_lock + ")");
      return;
    }
    // Shared holders of the write lock run side by side, but wait for a transaction without a key,
    // which takes it exclusively. The key's own lock then orders transactions of the same key. The
    // shared lock comes first in every keyed transaction.
    exec_script(std::string("BEGIN; SELECT pg_advisory_xact_lock_shared(") + k_write_lock +
                "); SELECT pg_advisory_xact_lock(" + std::to_string(key_hash(*key)) + ")");
  }
  // This lock belongs to the session, not to a transaction: it lasts until unlock_schema or until
  // the connection ends.
  void lock_schema() override { exec_script(std::string("SELECT pg_advisory_lock(") + k_schema_lock + ")"); }
  void unlock_schema() override {
    exec_script(std::string("SELECT pg_advisory_unlock(") + k_schema_lock + ")");
  }

  // Prepares `sql` under `name` on the server; called again after a reconnect.
  void prepare_on_server(const std::string& name, const std::string& sql) {
    PGresult* r = PQprepare(m_conn, name.c_str(), sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // The text belongs to the result and must be copied before PQclear.
    std::string msg = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) fail("prepare", msg + " in: " + sql);
  }

  PGresult* run_prepared(const std::string& name, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values(params.size());
    // The pointers lead into params, which outlives the call; a null pointer is sent as SQL NULL.
    for (size_t i = 0; i < params.size(); ++i) values[i] = params[i] ? params[i]->c_str() : nullptr;
    // The null lengths and formats mark all parameters as text, and the final 0 asks for text
    // results, which the column readers expect.
    PGresult* r = PQexecPrepared(m_conn, name.c_str(), static_cast<int>(values.size()), values.data(),
                                 nullptr, nullptr, 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string msg = PQresultErrorMessage(r);
      PQclear(r);
      fail("query", msg);
    }
    const std::string_view command = PQcmdStatus(r);
    // Other commands leave the count alone, so a SELECT after an UPDATE does not change what
    // changes() answers.
    if (command.starts_with("INSERT") || command.starts_with("UPDATE") || command.starts_with("DELETE"))
      m_changes = std::atoi(PQcmdTuples(r));
    return r;
  }

  [[nodiscard]] uint64_t generation() const { return m_generation; }

 private:
  // A lost connection is opened again for the next statement; statements are prepared anew.
  [[noreturn]] void fail(const char* what, const std::string& msg) {
    if (PQstatus(m_conn) == CONNECTION_BAD) {
      // Reconnecting loses the server's prepared statements and any open transaction. The failed
      // statement is not repeated: the caller gets the exception and must start over. If the reset
      // fails too, the next statement comes back here and tries again.
      PQreset(m_conn);
      ++m_generation;
    }
    throw std::runtime_error(std::string(what) + ": " + msg);
  }

  PGconn* m_conn;
  int m_changes = 0;
  uint64_t m_generation = 1;
  std::unordered_map<std::string, std::unique_ptr<PgStatement>> m_cache;
};

bool PgStatement::step() {
  if (!m_result) {
    // Prepares on first use and again after a reconnect, when the server no longer knows the name.
    if (m_prepared_generation != m_conn.generation()) {
      m_conn.prepare_on_server(m_name, m_sql);
      m_prepared_generation = m_conn.generation();
    }
    m_result = m_conn.run_prepared(m_name, m_params);
    m_row = -1;
  }
  if (m_row + 1 >= PQntuples(m_result)) {
    // Parks the position behind the last row, so further calls keep returning false without
    // running the query again. With two rows m_row goes -1, 0, 1, 2.
    m_row = PQntuples(m_result);
    return false;
  }
  ++m_row;
  return true;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> postgres_sslmode(const std::string& address) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
  if (!options) {
    std::string why = error ? error : "out of memory";
    PQfreemem(error);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return std::unexpected("the database address cannot be read: " + why);
  }
  std::string host, hostaddr, sslmode;
  for (auto* o = options; o->keyword; ++o) {
    // Options that the address leaves unset have no value.
    if (!o->val) continue;
    const std::string_view key = o->keyword;
    if (key == "host") host = o->val;
    else if (key == "hostaddr") hostaddr = o->val;
    else if (key == "sslmode") sslmode = o->val;
  }
  // The values were copied into strings above, since this frees them.
  PQconninfoFree(options);
  // Where libpq connects: the host addresses when given, else the hosts, else PGHOST's.
  std::string targets = !hostaddr.empty() ? hostaddr : host;
  if (targets.empty())
    if (const char* env = std::getenv("PGHOST")) targets = env;
  bool remote = false;
  // One remote entry is enough: a list of localhost and a remote name counts as remote.
  for (const auto entry : list_entries(targets)) remote = remote || !is_local_host(entry);
  if (!remote) return std::nullopt;
  // An address that names no mode is raised to verify-full; one that names another mode is
  // refused, not silently changed.
  if (!sslmode.empty() && sslmode != "verify-full")
    return std::unexpected("the database address asks a host that is not this machine for sslmode=" +
                           sslmode + "; only verify-full is accepted there");
  return std::string("verify-full");
}

std::unique_ptr<Connection> open_postgres(const std::string& address) {
  return std::make_unique<PgConnection>(address);
}

}  // namespace varnel
