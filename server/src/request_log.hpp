#pragma once
// The one line per request on stderr (method, path, status, time). Lines are gathered in memory
// and written by a thread of their own, a few times a second, so that answering a request never
// waits on the terminal or the log file.
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace varnel {

class RequestLog {
 public:
  RequestLog();
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void line(std::string_view method, std::string_view path, unsigned status, long long micros);
  // Writes what is gathered and stops the writer; later lines are written at once.
  void stop();

 private:
  void run();
  void write_out(const std::string& text);

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::string m_pending;
  bool m_stopping = false;
  std::thread m_writer;
};

// The server's request log.
[[nodiscard]] RequestLog& request_log();

}  // namespace varnel
