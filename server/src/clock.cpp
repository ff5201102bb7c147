#include "clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace varnel {

int64_t Clock::now() const { return now_ms() / 1000; }

int64_t Clock::now_ms() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms + m_offset.load() * 1000;
}

std::string utc_text(int64_t epoch_seconds) {
  const std::time_t t = epoch_seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string utc_day(int64_t epoch_seconds) { return utc_text(epoch_seconds).substr(0, 10); }

}  // namespace varnel
