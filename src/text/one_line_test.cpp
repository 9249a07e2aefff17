#include "text/one_line.hpp"

#include <gtest/gtest.h>

namespace sorvo::text {
namespace {

TEST(OneLine, ControlsBecomeSpacesAndPrintableTextStaysByteForByte) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not_found", "not_found"},
      {"a\nb\rc\td", "a b c d"},
      {"x\x1b[2Jy", "x [2Jy"},
      {std::string("nul\0cut", 7), "nul cut"},
      {"del\x7f", "del "},
      // C1 controls, as UTF-8 and as stray bytes (CSI is 0x9B).
      {"c1\xc2\x9b"
       "31m",
       "c1 31m"},
      {"raw\x9b"
       "31m",
       "raw 31m"},
      // Printable text outside ASCII, and bytes that are merely not UTF-8.
      {"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {"latin1 \xe9t\xe9 \xff", "latin1 \xe9t\xe9 \xff"},
      // Unicode's own line ends, and the controls that reorder a line.
      {"p\u2028q\u2029r", "p q r"},
      {"t\u202ertl \u202a\u202b\u202c\u202d", "t rtl     "},
      {"\u2066a\u2067b\u2068c\u2069 \u200e\u200f\u061c", " a b c     "},
      // Their neighbours print and stay.
      {"\u2027\u202f\u2065\u206a\u200d", "\u2027\u202f\u2065\u206a\u200d"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(oneLine(in), want) << ::testing::PrintToString(in);
  }
}

TEST(KeepingLineFeeds, OnlyTheLineFeedStays) {
  EXPECT_EQ(keepingLineFeeds("a:\n\n'k' x\n'l' y"), "a:\n\n'k' x\n'l' y");
  EXPECT_EQ(keepingLineFeeds("a\r\n\x1b[2J\t\u2028\u202e\xc2\x85"
                             "b"),
            "a \n [2J    b");
}

}  // namespace
}  // namespace sorvo::text
