/*
 * Starts the server binary for tests, with a SQLite file or a PostgreSQL database of its own, and
 * clears both away afterwards. The ServerProcess constructor settles the folder and the database
 * first, builds the argument list from them, and keeps the pid and port that the start reports.
 * Whether m_postgres is set decides later which kind of connection open_database() makes.
 */
#include "server_process.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace varnel::test {

namespace {

// Runs one statement on the test server's maintenance database.
void run_on_server(const std::string& base, const std::string& sql) {
  // Connects to the postgres database, since PostgreSQL cannot drop the database a connection is
  // using.
  PGconn* c = PQconnectdb((base + "/postgres").c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    // The text belongs to the connection, so it is copied before PQfinish frees it.
    const std::string msg = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot reach the test PostgreSQL server: " + msg);
  }
  PGresult* r = PQexec(c, sql.c_str());
  // Only statements that return no rows give this status; a SELECT would be reported as failed.
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  const std::string msg = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + msg);
}

}  // namespace

std::optional<std::string> test_postgres() {
  const char* v = std::getenv("VARNEL_TEST_POSTGRES");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

TestDatabase::TestDatabase() {
  static std::atomic<int> n{0};
  const auto base = test_postgres();
  if (!base) throw std::runtime_error("VARNEL_TEST_POSTGRES is not set");
  // The pid separates test programs running at once, the counter separates databases within one:
  // process 4711 makes varnel_test_4711_1, then varnel_test_4711_2.
  m_name = "varnel_test_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
  run_on_server(*base, "CREATE DATABASE " + m_name);
  m_address = *base + "/" + m_name;
}

TestDatabase::~TestDatabase() {
  try {
    // FORCE ends connections still open to the database, which would otherwise make the drop fail.
    run_on_server(*test_postgres(), "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
  } catch (...) {}
}

ServerProcess::ServerProcess(std::vector<std::string> extra_args, bool dev) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char tmpl[] = "/tmp/varnel-server-test.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  m_data_dir = tmpl;
  m_database = m_data_dir + "/varnel.db";
  // A --database of the caller's own (instances sharing one) is used as given.
  const bool own_database = std::find(extra_args.begin(), extra_args.end(), "--database") != extra_args.end();
  if (test_postgres() && !own_database) {
    m_postgres = std::make_unique<TestDatabase>();
    m_database = m_postgres->address();
  }

  std::vector<std::string> args = {VARNEL_SERVER_BINARY,
                                   "--port",
                                   "0",
                                   "--data",
                                   m_data_dir,
                                   "--admin-password",
                                   admin_password,
                                   "--user-password",
                                   user_password,
                                   "--demo-password",
                                   demo_password};
  if (dev) {
    args.emplace_back("--dev");
    args.emplace_back("--dev-fast-hash");
  }
  if (m_postgres) {
    args.emplace_back("--database");
    args.emplace_back(m_database);
  }
  // These follow the defaults, so a caller's --data comes after the temporary folder's.
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // A --data of the caller's own moves the SQLite file with it.
  for (size_t i = 0; !m_postgres && i + 1 < extra_args.size(); ++i)
    if (extra_args[i] == "--data") m_database = extra_args[i + 1] + "/varnel.db";

  const auto started = start_listening(std::move(args), "server");
  m_pid = started.pid;
  m_port = started.port;
}

ExitResult run_server_to_exit(const std::vector<std::string>& args) {
  std::vector<std::string> full = {VARNEL_SERVER_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  common::testing::ChildProcess child(std::move(full), common::testing::Capture::standard_error);
  ExitResult result;
  result.stderr_text = child.read_to_end(std::chrono::seconds(10));
  result.status = child.wait_exit();
  return result;
}

std::unique_ptr<Connection> ServerProcess::open_database() const {
  return m_postgres ? open_postgres(m_database) : open_sqlite(m_database);
}

int ServerProcess::stop() {
  const int status = common::testing::stop_process(m_pid);
  // Forgets the pid, as the destructor calls stop() again after a test has done so.
  m_pid = -1;
  return status;
}

ServerProcess::~ServerProcess() {
  // The server ends before its database and folder are removed from under it.
  stop();
  m_postgres.reset();
  std::error_code ec;
  // With an error code, a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(m_data_dir, ec);
}

}  // namespace varnel::test
