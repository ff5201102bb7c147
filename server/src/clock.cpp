/*
 * Tells the server's time and writes times as UTC text. The time is the system clock plus an
 * offset that can be advanced while other threads read it. Formatting splits a count of seconds
 * into days and a rest, turns the days into a date by integer arithmetic and writes the digits
 * into a fixed buffer.
 */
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

namespace {
// The proleptic Gregorian date of a day count from 1970-01-01 (H. Hinnant's civil_from_days): the
// same answer as gmtime_r without its time-zone lock, for the lists that show many times.
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Counts from 0000-03-01, so that a leap day falls at the end of its year. Day 0 becomes 719468:
  // era 4, year 369 of the era, day 306 of that year, which comes out as 1970-01-01.
  days += 719468;
  // Rounds down for negative counts too, where plain division would round towards zero.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

char* two_digits(char* p, unsigned v) {
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}
}  // namespace

std::string utc_text(int64_t epoch_seconds) {
  std::string out;
  append_utc_text(out, epoch_seconds);
  return out;
}

void append_utc_text(std::string& out, int64_t epoch_seconds) {
  int64_t days = epoch_seconds / 86400;
  int64_t rest = epoch_seconds % 86400;
  // Division truncates towards zero, so -1 gives day 0 and rest -1; this turns it into day -1 and
  // 86399, that is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  if (year < 0 || year > 9999) {  // far outside any stored time: the general formatter
    const std::time_t t = epoch_seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[80];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  const auto seconds = static_cast<unsigned>(rest);
  // Exactly the 19 characters of the text with no terminator, hence the append by length. It
  // relies on a four-digit year.
  char buf[19];
  char* p = two_digits(buf, static_cast<unsigned>(year / 100));
  p = two_digits(p, static_cast<unsigned>(year % 100));
  *p++ = '-';
  p = two_digits(p, month);
  *p++ = '-';
  p = two_digits(p, day);
  *p++ = ' ';
  p = two_digits(p, seconds / 3600);
  *p++ = ':';
  p = two_digits(p, seconds / 60 % 60);
  *p++ = ':';
  p = two_digits(p, seconds % 60);
  out.append(buf, sizeof buf);
}

std::string utc_day(int64_t epoch_seconds) { return utc_text(epoch_seconds).substr(0, 10); }

}  // namespace varnel
