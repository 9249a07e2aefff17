#include "output/truncate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvo::output {
namespace {

TEST(TruncateTest, CollapsesWhiteSpaceAndCutsByCodePoints) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"  two\twords\n", 50, "two words"},
      {"", 5, ""},
      {" \t\r\n\v\f", 5, ""},
      {"a\u00a0\u3000b\u2028c\u0085d\u2009e", 50, "a b c d e"},
      {"abcde", 5, "abcde"},        // exactly n
      {"abcdef", 5, "abcd\u2026"},  // n + 1
      {"a  b", 3, "a b"},           // exactly n once collapsed
      {"abcd \n", 4, "abcd"},       // white space after n code points is no excess
      {"a  b c", 4, "a b\u2026"},
      {"ab cd", 4, "ab \u2026"},  // the cut may keep a space
      {"ab", 1, "\u2026"},
      {"a", 1, "a"},
      {"h\u00e9llo", 5, "h\u00e9llo"},        // 5 code points in 6 bytes
      {"\u00e9abcdef", 4, "\u00e9ab\u2026"},  // cut inside ASCII after a wider code point
      {"ab\u00e9cd", 3, "ab\u2026"},
      {"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8", 4, "\u65e5\u672c\u8a9e\u2026"},
      // Invalid bytes count one each and are kept unless the text is cut.
      {"a\377b", 3, "a\377b"},
      {"a\377bcd", 4, "a\ufffdb\u2026"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(truncate(c.text, c.n), c.want) << testing::PrintToString(c.text) << " " << c.n;
}

TEST(TruncateTest, AppendsAfterWhatTheBufferHolds) {
  // The prefix, invalid byte and all, is left alone.
  std::string out = "\377|";
  appendTruncated(out, " a\377bcd ", 4);
  EXPECT_EQ(out, "\377|a\ufffdb\u2026");
  appendTruncated(out, "  ", 4);
  EXPECT_EQ(out, "\377|a\ufffdb\u2026");
  appendTruncated(out, "\tz  y", 4);
  EXPECT_EQ(out, "\377|a\ufffdb\u2026z y");
}

}  // namespace
}  // namespace sorvo::output
