/*
 * Checks the search for backslashes and the validation of escapes in string contents, including
 * malformed and cut-off ones.
 */
#include "records/text_scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvo::records {
namespace {

TEST(FindEscape, StopsAtTheFirstBackslashWhereverItIs) {
  // Tries each position in each length from 1 to 70, with exactly one backslash per text.
  for (std::size_t size = 1; size <= 70; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string text(size, 'a');
      text[at] = '\\';
      EXPECT_EQ(findEscape(text), at) << at << " of " << size;
    }
  }
  EXPECT_EQ(findEscape(""), std::string_view::npos);
  EXPECT_EQ(findEscape("no escape \"here\" \xc3\xa9"), std::string_view::npos);
}

TEST(ValidEscapes, JudgesEveryEscapeNotOnlyTheFirst) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Raw literals keep the backslashes as typed. The NUL case passes an explicit length, since a
  // plain C string would end before that byte.
  const Case cases[] = {
      {"", true},
      {"plain text", true},
      {R"(a\"b\\c\/d\be\ff\ng\rh\ti)", true},
      {R"(\u00e9 and \uD83D\uDE00)", true},
      {R"(\\)", true},
      {R"(\\\\\")", true},
      {R"(\)", false},
      {R"(ok \q)", false},
      {R"(\n then \x)", false},
      {R"(\u12)", false},
      {R"(\u12g4)", false},
      {R"(\u00e9 then a lone \)", false},
      {std::string("\\\0", 2), false},
      {R"(\\\)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validEscapes(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace sorvo::records
