#pragma once
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db.hpp"

#include "varnel/common/testing/child_process.hpp"

namespace varnel::test {

using common::testing::Listening;
using common::testing::start_listening;

// Runs the server binary with exactly these arguments until it exits (at most 10 s); for start-up
// refusals. Answers the exit status (as waitpid reports it) and what it wrote on stderr.
struct ExitResult {
  int status = -1;
  std::string stderr_text;
};
ExitResult run_server_to_exit(const std::vector<std::string>& args);

// The PostgreSQL server the tests run against (VARNEL_TEST_POSTGRES: a postgresql:// address without
// a database name), or none: the tests then use SQLite files.
[[nodiscard]] std::optional<std::string> test_postgres();

// A fresh PostgreSQL database on the test server, dropped again when this goes.
class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  [[nodiscard]] const std::string& address() const { return m_address; }

 private:
  std::string m_name;
  std::string m_address;
};

// Undoes the schema steps after the journal's reading index (operator token versions and rights,
// known sign-in addresses, the retention indexes) on a SQLite file, for tests that stand for a
// database written before them.
inline constexpr const char* k_undo_sqlite_steps_after_6 =
    "DROP TABLE sign_in_addresses; DROP INDEX telemetry_created; DROP INDEX bot_events_created;"
    "DROP INDEX outbox_created; ALTER TABLE users DROP COLUMN viewing_version;"
    "ALTER TABLE users DROP COLUMN manages_operators;";

// The real varnel-server binary on a free loopback port with a fresh data folder (and, when the
// tests run on PostgreSQL, a fresh database). Seed passwords are fixed so that tests can sign in
// as the seeded accounts.
class ServerProcess {
 public:
  static constexpr const char* admin_password = "Admin#Pass1";
  static constexpr const char* user_password = "User#Pass1";
  static constexpr const char* demo_password = "Demo#Pass1";

  // `dev` false starts it without the development endpoints (and with the real hash cost). A
  // --database among `extra_args` is used instead of a fresh one.
  explicit ServerProcess(std::vector<std::string> extra_args = {}, bool dev = true);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  [[nodiscard]] unsigned short port() const { return m_port; }
  [[nodiscard]] const std::string& data_dir() const { return m_data_dir; }
  // The --database the server runs on: its SQLite file or the PostgreSQL address.
  [[nodiscard]] const std::string& database() const { return m_database; }
  // A connection of the test's own to that database, to look at or prepare rows directly.
  [[nodiscard]] std::unique_ptr<Connection> open_database() const;
  // Sends SIGTERM and returns the exit status (as waitpid reports it).
  int stop();

 private:
  pid_t m_pid = -1;
  unsigned short m_port = 0;
  std::string m_data_dir;
  std::unique_ptr<TestDatabase> m_postgres;
  std::string m_database;
};

}  // namespace varnel::test
