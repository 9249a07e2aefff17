/*
 * Converts between RFC 3339 text and an instant kept as Unix seconds plus nanoseconds, with the
 * UTC offset beside it. Parsing reads the wall-clock time, turns the date into a day count and
 * subtracts the offset; appendTo adds the offset back and reverses the day count, so the two
 * calendar functions must stay exact inverses. The local forms go through the C library instead
 * and ignore the stored offset.
 */
#include "json/timestamp.hpp"

#include <cstdio>

namespace sorvo::json {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01. For
  // 2024-03-01, era is 5, yoe 24, doy 0 and doe 8766: 730485 + 8766 - 719468 = 19783.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing, so that the last day of a leap year is not
  // counted into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads `n` decimal digits at `pos`; -1 when any of them is not a digit.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
  // Text that ends too early also gives -1, so parse can probe fixed positions without checking
  // the length first.
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // Plain division rounds toward zero. One second before the epoch, -1 / 86400 is 0 and the
  // correction makes it day -1, which leaves 86399 seconds of that day.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

void appendPadded(std::string& out, std::int64_t v, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
  out += buf;
}

}  // namespace

std::optional<Timestamp> Timestamp::parse(std::string_view s) {
  // date-fullyear "-" date-month "-" date-mday ("T"/"t") partial-time time-offset
  const int year = digits(s, 0, 4);
  const int month = digits(s, 5, 2);
  const int day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2);
  const int minute = digits(s, 14, 2);
  const int second = digits(s, 17, 2);
  // A valid second proves that at least 19 characters are there, so the fixed positions read below
  // exist, and a month of 1..12 keeps daysInMonth inside its table.
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':' || day > daysInMonth(year, month)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    const std::size_t first = ++pos;
    // Falls to 0 after nine digits, so further digits are consumed but add nothing.
    int scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == first) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  std::int32_t offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int oh = digits(s, pos + 1, 2);
    const int om = digits(s, pos + 4, 2);
    // om is only nonnegative when the text reaches past the offset's minutes, so the colon must be
    // tested last.
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || s[pos + 3] != ':') return std::nullopt;
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const std::int64_t local =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
          kSecondsPerDay +
      hour * 3600 + minute * 60 + second;
  return Timestamp(local - offset, nanos, offset);
}

void Timestamp::appendTo(std::string& out) const {
  const std::int64_t local = m_seconds + m_offset;
  const std::int64_t days = floorDiv(local, kSecondsPerDay);
  const std::int64_t secs = local - days * kSecondsPerDay;
  const Civil c = civilFromDays(days);
  appendPadded(out, c.year, 4);
  out += '-';
  appendPadded(out, c.month, 2);
  out += '-';
  appendPadded(out, c.day, 2);
  out += 'T';
  appendPadded(out, secs / 3600, 2);
  out += ':';
  appendPadded(out, secs / 60 % 60, 2);
  out += ':';
  appendPadded(out, secs % 60, 2);
  if (m_nanos != 0) {
    std::string frac;
    appendPadded(frac, m_nanos, 9);
    // 500000000 becomes "5" and 1 stays "000000001"; as m_nanos is not 0, a digit is left.
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (m_offset == 0) {
    out += 'Z';
    return;
  }
  const std::int32_t minutes = (m_offset < 0 ? -m_offset : m_offset) / 60;
  out += m_offset < 0 ? '-' : '+';
  appendPadded(out, minutes / 60, 2);
  out += ':';
  appendPadded(out, minutes % 60, 2);
}

std::string Timestamp::format() const {
  std::string out;
  appendTo(out);
  return out;
}

bool Timestamp::toLocal(std::tm& out) const {
  const auto t = static_cast<std::time_t>(m_seconds);
  return localtime_r(&t, &out) != nullptr;
}

std::string Timestamp::localDate() const {
  std::tm tm{};
  if (!toLocal(tm)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string Timestamp::localDateTime() const {
  std::tm tm{};
  if (!toLocal(tm)) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace sorvo::json
