#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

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

// The real varnel-server binary on a free loopback port with a fresh data folder. Seed
// passwords are fixed so that tests can sign in as the seeded accounts.
class ServerProcess {
 public:
  static constexpr const char* admin_password = "Admin#Pass1";
  static constexpr const char* user_password = "User#Pass1";
  static constexpr const char* demo_password = "Demo#Pass1";

  // `dev` false starts it without the development endpoints (and with the real hash cost).
  explicit ServerProcess(std::vector<std::string> extra_args = {}, bool dev = true);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  [[nodiscard]] unsigned short port() const { return m_port; }
  [[nodiscard]] const std::string& data_dir() const { return m_data_dir; }
  // Sends SIGTERM and returns the exit status (as waitpid reports it).
  int stop();

 private:
  pid_t m_pid = -1;
  unsigned short m_port = 0;
  std::string m_data_dir;
};

}  // namespace varnel::test
