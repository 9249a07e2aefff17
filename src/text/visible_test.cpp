#include "text/visible.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvo::text {
namespace {

TEST(VisibleTest, ReplacesWhatWouldActOnTheTerminal) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Ops team", "Ops team"},
      {"\u65e5\u672c e\u0301 \U0001F468\u200D\U0001F469 \u00ad\u200b",
       "\u65e5\u672c e\u0301 \U0001F468\u200D\U0001F469 \u00ad\u200b"},
      {"", ""},
      {"a\033]2;t\007b", "a" + r + "]2;t" + r + "b"},
      {std::string("\0\t\r\n\x1f\x7f", 6), r + r + r + r + r + r},
      {"\u0085\u009b\u009f\u00a0", r + r + r + "\u00a0"},
      {"a\u2028b\u2029c", "a" + r + "b" + r + "c"},
      {"\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069",
       std::string() + r + r + r + r + r + r + r + r + r},
      {"\u2029\u202f\u2065\u206a", r + "\u202f\u2065\u206a"},  // neighbours stay
      // Bytes that are not UTF-8: a stray C1 byte, a lead byte alone, an
      // overlong slash, a truncated sequence at the end.
      {"a\x9b"
       "b\xc3"
       "c\xc0\xaf\xe6\x97",
       "a" + r + "b" + r + "c" + r + r + r + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace sorvo::text
