#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace varnel {

// Server time in seconds. Development builds may move it forward so that expiry can be tested
// without waiting.
class Clock {
 public:
  [[nodiscard]] int64_t now() const;
  [[nodiscard]] int64_t now_ms() const;
  void advance(int64_t seconds) { m_offset += seconds; }

 private:
  std::atomic<int64_t> m_offset{0};
};

// "YYYY-MM-DD HH:MM:SS" in UTC, the form of every time the server answers.
[[nodiscard]] std::string utc_text(int64_t epoch_seconds);
// The same text appended to `out`.
void append_utc_text(std::string& out, int64_t epoch_seconds);
// "YYYY-MM-DD" in UTC.
[[nodiscard]] std::string utc_day(int64_t epoch_seconds);

}  // namespace varnel
