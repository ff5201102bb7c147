#pragma once
// Starting the servers' binaries from their tests, and waiting for their "listening" line.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace varnel::common::testing {

// Which output of the child the test reads.
enum class Capture { standard_output, standard_error };

// A child process running args[0] with its standard output (or, when asked, its standard error) on
// a pipe read by the test. The other stream is discarded; standard error is kept when
// VARNEL_SERVER_TEST_LOG is set and not captured. The destructor kills what still runs.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> args, Capture capture = Capture::standard_output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line on standard output, with its "\n"; what came when the output ends or the time
  // runs out ("" when nothing).
  [[nodiscard]] std::string first_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for "listening on 127.0.0.1:<port>" and answers the port; throws (and stops the
  // process) when the line does not come in time.
  [[nodiscard]] unsigned short wait_listening(const std::string& name,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Everything the captured stream says until the child closes it; a child still writing when the
  // time runs out is killed (its exit status then shows the signal).
  std::string read_to_end(std::chrono::milliseconds timeout);
  // SIGTERM (terminate) or nothing (wait_exit), then the exit status as waitpid reports it.
  int terminate();
  int wait_exit();
  // Leaves the running process to the caller (who stops it with stop_process).
  [[nodiscard]] pid_t release();

 private:
  bool read_more(std::chrono::steady_clock::time_point deadline);
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_text;
};

// A binary started and listening (see ChildProcess::wait_listening).
struct Listening {
  pid_t pid = -1;
  unsigned short port = 0;
};
[[nodiscard]] Listening start_listening(std::vector<std::string> args, const std::string& name);
// SIGTERM and the exit status as waitpid reports it.
int stop_process(pid_t pid);
// The exit code in a waitpid status; -1 when the process did not exit by itself (a signal).
[[nodiscard]] int exit_code_of(int status);

}  // namespace varnel::common::testing
