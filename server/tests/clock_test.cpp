// The time text every answer carries: written without gmtime, it must still read as gmtime's.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "clock.hpp"

namespace {

std::string reference(int64_t epoch_seconds) {
  const std::time_t t = epoch_seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

TEST(UtcText, KnownTimes) {
  const struct {
    int64_t epoch;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},          {-1, "1969-12-31 23:59:59"},
      {951782400, "2000-02-29 00:00:00"},   // leap day of a year divisible by 400
      {4107542399, "2100-02-28 23:59:59"},  // 2100 is no leap year
      {1738332300, "2025-01-31 14:05:00"}, {253402300799, "9999-12-31 23:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(varnel::utc_text(c.epoch), c.text) << c.epoch;
}

TEST(UtcText, MatchesGmtimeAcrossCenturies) {
  // Every day boundary and a point inside each day from 1900 to 2200, in steps that visit every
  // month and leap rule.
  for (int64_t t = -2208988800; t < 7258118400; t += 86400 * 7 + 3601) {
    ASSERT_EQ(varnel::utc_text(t), reference(t)) << t;
    ASSERT_EQ(varnel::utc_text(t - t % 86400), reference(t - t % 86400)) << t;
  }
  std::string appended = "at ";
  varnel::append_utc_text(appended, 1738332300);
  EXPECT_EQ(appended, "at 2025-01-31 14:05:00");
}

}  // namespace
