/*
 * Runs a server binary under a test, reads one of its output streams through a pipe and collects
 * its exit status. Reads add to m_text and nothing removes from it, so the reading methods can
 * follow one another and see earlier output again. m_pid above zero means the object still has a
 * child to reap; waiting or releasing sets it to -1, after which the destructor leaves the process
 * alone.
 */
#include "varnel/common/testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace varnel::common::testing {

ChildProcess::ChildProcess(std::vector<std::string> args, Capture capture) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    const bool errors = capture == Capture::standard_error;
    dup2(out[1], errors ? STDERR_FILENO : STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // The stream not captured goes to /dev/null; a captured standard error always silences
    // standard output.
    if (errors || !std::getenv("VARNEL_SERVER_TEST_LOG")) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, errors ? STDOUT_FILENO : STDERR_FILENO);
    }
    // execv wants a null-terminated array of writable char pointers; they point into args, which
    // lives until the exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // While the parent held this end open, reading would never see the end of the output.
  close(out[1]);
  m_out = out[0];
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) close(m_out);
}

// Appends one chunk of at most 512 bytes. False means time is up, the output ended or an error
// occurred, and callers stop on any of them.
bool ChildProcess::read_more(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd p{m_out, POLLIN, 0};
  if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[512];
  const ssize_t n = read(m_out, buf, sizeof buf);
  if (n <= 0) return false;
  m_text.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string ChildProcess::first_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (m_text.find('\n') == std::string::npos && read_more(deadline)) {}
  const auto end = m_text.find('\n');
  return end == std::string::npos ? m_text : m_text.substr(0, end + 1);
}

std::string ChildProcess::read_to_end(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (read_more(deadline)) {}
  // Killed but not reaped: m_pid stays set so that wait_exit can still fetch the status.
  if (std::chrono::steady_clock::now() >= deadline && m_pid > 0) kill(m_pid, SIGKILL);
  return m_text;
}

unsigned short ChildProcess::wait_listening(const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::regex listening("listening on 127\\.0\\.0\\.1:(\\d+)");
  std::smatch m;
  while (!std::regex_search(m_text, m, listening)) {
    if (!read_more(deadline)) {
      // Waits for the child as well, so none is left behind when the exception leaves.
      terminate();
      throw std::runtime_error(name + " did not start: " + m_text);
    }
  }
  return static_cast<unsigned short>(std::stoi(m[1].str()));
}

int ChildProcess::terminate() {
  if (m_pid > 0) kill(m_pid, SIGTERM);
  return wait_exit();
}

int ChildProcess::wait_exit() {
  // What the caller gets when there is no child to wait for.
  int status = -1;
  if (m_pid > 0) waitpid(m_pid, &status, 0);
  m_pid = -1;
  return status;
}

pid_t ChildProcess::release() {
  const pid_t pid = m_pid;
  m_pid = -1;
  return pid;
}

Listening start_listening(std::vector<std::string> args, const std::string& name) {
  ChildProcess child(std::move(args));
  const unsigned short port = child.wait_listening(name);
  // Without release, the destructor of child would kill the server on return.
  return Listening{child.release(), port};
}

int stop_process(pid_t pid) {
  int status = -1;
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  return status;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace varnel::common::testing
