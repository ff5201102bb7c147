/*
 * Gathers request lines in one string under a mutex, which a writer thread swaps out and writes to
 * stderr in batches. Once stopped, each new line is written by the thread that logs it.
 */
#include "request_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>

namespace varnel {

namespace {
// Written out at the latest this long after a line is gathered, or sooner once this much waits.
constexpr auto k_flush_interval = std::chrono::milliseconds(50);
constexpr std::size_t k_flush_bytes = 64 * 1024;
}  // namespace

// m_writer is declared last, so the mutex, condition variable and buffer exist before the thread
// starts using them.
RequestLog::RequestLog() : m_writer([this] { run(); }) {}

RequestLog::~RequestLog() { stop(); }

void RequestLog::line(std::string_view method, std::string_view path, unsigned status, long long micros) {
  // Both buffers hold the longest value of their type, so to_chars cannot run out of room.
  char status_text[16];
  char micros_text[24];
  const auto status_end = std::to_chars(status_text, status_text + sizeof status_text, status).ptr;
  const auto micros_end = std::to_chars(micros_text, micros_text + sizeof micros_text, micros).ptr;
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    m_pending.append(method).append(1, ' ').append(path).append(1, ' ');
    m_pending.append(status_text, status_end).append(1, ' ').append(micros_text, micros_end).append("us\n");
    if (!m_stopping) {
      wake = m_pending.size() >= k_flush_bytes;
    } else {
      write_out(m_pending);  // stopped: nobody else writes any more
      m_pending.clear();
    }
  }
  if (wake) m_wake.notify_one();
}

void RequestLog::stop() {
  {
    std::lock_guard lock(m_mutex);
    // The destructor calls this again after an explicit stop; the flag makes that a no-op.
    if (m_stopping) return;
    m_stopping = true;
  }
  m_wake.notify_one();
  if (m_writer.joinable()) m_writer.join();
}

void RequestLog::run() {
  std::string batch;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait_for(lock, k_flush_interval,
                    [this] { return m_stopping || m_pending.size() >= k_flush_bytes; });
    // The swap is all that happens under the lock, so line() does not wait for the write below.
    batch.swap(m_pending);
    const bool stopping = m_stopping;
    lock.unlock();
    write_out(batch);
    batch.clear();
    if (stopping) {
      lock.lock();
      write_out(m_pending);
      m_pending.clear();
      return;
    }
    lock.lock();
  }
}

void RequestLog::write_out(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take only part of the text; the loop carries on from `done` and retries after a
    // signal.
    const auto n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to log to: the lines are dropped, never the requests
    done += static_cast<std::size_t>(n);
  }
}

RequestLog& request_log() {
  static RequestLog log;
  return log;
}

}  // namespace varnel
