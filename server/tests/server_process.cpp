#include "server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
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
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(err[0]);
    close(err[1]);
    std::vector<std::string> full = {VARNEL_SERVER_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  ExitResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{err[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);  // it kept running: the caller sees a signal status
      break;
    }
    char buf[512];
    const auto n = read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    result.stderr_text.append(buf, static_cast<size_t>(n));
  }
  close(err[0]);
  waitpid(pid, &result.status, 0);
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
