#include "server_process.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace varnel::test {

ServerProcess::ServerProcess(std::vector<std::string> extra_args, bool dev) {
  char tmpl[] = "/tmp/varnel-server-test.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  m_data_dir = tmpl;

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
  args.insert(args.end(), extra_args.begin(), extra_args.end());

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

int ServerProcess::stop() {
  const int status = common::testing::stop_process(m_pid);
  m_pid = -1;
  return status;
}

ServerProcess::~ServerProcess() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(m_data_dir, ec);
}

}  // namespace varnel::test
