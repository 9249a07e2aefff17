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
      {"c1\xc2\x9b" "31m", "c1 31m"},
      {"raw\x9b" "31m", "raw 31m"},
      // Printable text outside ASCII, and bytes that are merely not UTF-8.
      {"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {"latin1 \xe9t\xe9 \xff", "latin1 \xe9t\xe9 \xff"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(oneLine(in), want) << ::testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace sorvo::text
