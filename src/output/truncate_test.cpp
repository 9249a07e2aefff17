#include "output/truncate.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/utf8.hpp"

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

// The rule written plainly, one code point at a time, for comparison.
std::string plainTruncate(std::string_view text, std::size_t n) {
  struct Point {
    std::string bytes;
    bool invalid;
  };
  std::vector<Point> points;
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    const text::Decoded d = text::decodeUtf8(text.substr(i));
    if (d.valid() && text::isWhiteSpace(d.cp)) {
      space = !points.empty();
    } else {
      if (space) points.push_back({" ", false});
      space = false;
      points.push_back({std::string(text.substr(i, d.size)), !d.valid()});
    }
    i += d.size;
  }
  std::string out;
  if (n == 0) return out;
  if (points.size() <= n) {
    for (const Point& p : points) out += p.bytes;
    return out;
  }
  for (std::size_t k = 0; k + 1 < n; ++k) out += points[k].invalid ? "\ufffd" : points[k].bytes;
  return out + "\u2026";
}

// Texts of every kind of byte sequence, valid or not, against the plain rule.
TEST(TruncateTest, AgreesWithThePlainRuleOnAnyBytes) {
  const std::vector<std::string> pieces = {"a",
                                           "bc",
                                           " ",
                                           "  ",
                                           "\t",
                                           "\n",
                                           "\u00e9",
                                           "\u0416",
                                           "\u00a0",
                                           "\u0085",
                                           "\u1680",
                                           "\u2003",
                                           "\u200b",
                                           "\u2028",
                                           "\u205f",
                                           "\u3000",
                                           "\u3042",
                                           "\u2026",
                                           "\u65e5",
                                           "\U0001F600",
                                           "\x7f",
                                           "\xc2\x80",
                                           "\xc0\xaf",  // overlong
                                           "\xe0\x80\xaf",
                                           "\xe0\x9f\xbf",  // overlong
                                           "\xed\xa0\x80",  // a surrogate
                                           "\xc3",
                                           "\xe6\x97",
                                           "\xf0\x9f\x98",  // cut short
                                           "\x80",
                                           "\xff",
                                           "\xf4\x90\x80\x80"};
  std::mt19937 rng(17);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t k = std::uniform_int_distribution<std::size_t>(0, 14)(rng); k > 0; --k)
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    ASSERT_EQ(truncate(text, n), plainTruncate(text, n))
        << testing::PrintToString(text) << " " << n;
  }
}

}  // namespace
}  // namespace sorvo::output
