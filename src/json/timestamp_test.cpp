/*
 * Pins timestamps to fixed Unix seconds, so that an error shared by parsing and formatting cannot
 * cancel itself out. The last test changes TZ for the whole process and therefore has to put it
 * back before other tests run.
 */
#include "json/timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace sorvo::json {
namespace {

TEST(TimestampTest, ParsesAndFormatsInTheGivenOffset) {
  struct Case {
    const char* in;
    const char* formatted;
    std::int64_t unix;
    std::int32_t nanos;
  };
  // 1709294400 is 19783 days of 86400 seconds plus 43200 for noon; several rows write this one
  // instant with different offsets. In the 9999 row, 253402300800 is the start of year 10000 in
  // UTC and 86340 is 23:59 in seconds. The last row lies 1800 seconds before the zero timestamp,
  // yet prints year 1 because the offset is added before the date is split.
  const Case cases[] = {
      {"2024-03-01T12:00:00Z", "2024-03-01T12:00:00Z", 1709294400, 0},
      {"2024-03-01T14:00:00+02:00", "2024-03-01T14:00:00+02:00", 1709294400, 0},
      {"2024-03-01T06:30:00-05:30", "2024-03-01T06:30:00-05:30", 1709294400, 0},
      {"2024-03-01T12:00:00+00:00", "2024-03-01T12:00:00Z", 1709294400, 0},
      {"2024-03-01T12:00:00.500Z", "2024-03-01T12:00:00.5Z", 1709294400, 500000000},
      {"2024-03-01T12:00:00.000Z", "2024-03-01T12:00:00Z", 1709294400, 0},
      {"2024-03-01T12:00:00.123456789123Z", "2024-03-01T12:00:00.123456789Z", 1709294400,
       123456789},
      {"2024-03-01t12:00:00.000000001z", "2024-03-01T12:00:00.000000001Z", 1709294400, 1},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z", 1709251199, 0},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", -1, 0},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", Timestamp::kZeroUnixSeconds, 0},
      {"9999-12-31T23:59:59+23:59", "9999-12-31T23:59:59+23:59", 253402300800 - 1 - 86340, 0},
      {"0001-01-01T00:30:00+01:00", "0001-01-01T00:30:00+01:00", Timestamp::kZeroUnixSeconds - 1800,
       0},
  };
  for (const auto& c : cases) {
    auto t = Timestamp::parse(c.in);
    // Ends the test on a failure, since the lines below dereference t.
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->format(), c.formatted);
    EXPECT_EQ(t->unixSeconds(), c.unix) << c.in;
    EXPECT_EQ(t->nanos(), c.nanos) << c.in;
  }
}

TEST(TimestampTest, RejectsWhatIsNotRfc3339) {
  const char* bad[] = {
      "",
      "2024-03-01",
      "2024-03-01T12:00:00",        // no offset
      "2024-03-01 12:00:00Z",       // space for T
      "2024-03-01T12:00Z",          // no seconds
      "2024-03-01T12:00:00.Z",      // empty fraction
      "2024-03-01T12:00:00+0200",   // offset without colon
      "2024-03-01T12:00:00+02",     //
      "2024-03-01T12:00:00+24:00",  //
      "2024-03-01T12:00:00ZZ",      // trailing data
      "2024-03-01T12:00:00Z ",      //
      "2023-02-29T12:00:00Z",       // not a leap year
      "2024-13-01T12:00:00Z",
      "2024-00-10T12:00:00Z",
      "2024-04-31T12:00:00Z",
      "2024-03-01T24:00:00Z",
      "2024-03-01T12:60:00Z",
      "2024-03-01T12:00:60Z",
      "+2024-03-01T12:00:00Z",
      "24-03-01T12:00:00Z",
      "2024-3-01T12:00:00Z",
      "2024-03-01T12:00:00,5Z",
  };
  for (const char* s : bad) EXPECT_FALSE(Timestamp::parse(s)) << s;
}

TEST(TimestampTest, ZeroAndComparisonAreByInstant) {
  EXPECT_TRUE(Timestamp().isZero());
  EXPECT_EQ(Timestamp().format(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Timestamp::parse("0001-01-01T01:00:00+01:00")->isZero());
  EXPECT_FALSE(Timestamp::parse("0001-01-01T00:00:00.1Z")->isZero());

  const auto utc = *Timestamp::parse("2024-03-01T12:00:00Z");
  const auto plusTwo = *Timestamp::parse("2024-03-01T14:00:00+02:00");
  const auto later = *Timestamp::parse("2024-03-01T12:00:00.000000001Z");
  EXPECT_EQ(utc, plusTwo);
  // plusTwo shows the later clock time but is the earlier instant by one nanosecond, so only
  // m_nanos decides here.
  EXPECT_LT(plusTwo, later);
  EXPECT_GT(later, utc);
}

TEST(TimestampTest, LocalFormsFollowTheProcessTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied at once because setenv may invalidate what getenv returned; after that, old is only
  // tested for null.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC+05", 1);  // POSIX sign: five hours west of UTC
  ::tzset();
  // Five hours before 01:07 UTC is 20:07 on the previous day, which is 29 February in the leap
  // year 2024. The +02:00 only helps to fix the instant.
  const auto t = *Timestamp::parse("2024-03-01T03:07:00+02:00");  // 01:07 UTC
  EXPECT_EQ(t.localDate(), "2024-02-29");
  EXPECT_EQ(t.localDateTime(), "2024-02-29 20:07");
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace sorvo::json
