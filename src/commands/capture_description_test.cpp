// The feedback text check of capture create.
#include "commands/capture_description.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvo::commands {
namespace {

TEST(ValidDescription, TrimsUnicodeWhiteSpaceAndRefusesBlankText) {
  struct Case {
    std::string text;
    std::string want;  // empty: "feedback is empty"
  };
  const Case cases[] = {
      {"\n\nfix it\n", "fix it"},
      {"\u3000\u00a0 a  b \u2029\u0085", "a  b"},
      {"\t\r\n\v\f", ""},
      {"", ""},
      // Zero-width space is not white space.
      {"\u200b", "\u200b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    auto got = validDescription(c.text);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), "feedback is empty");
    } else {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace sorvo::commands
