// The default file name of a downloaded spec.
#include "commands/spec_filename.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvo::commands {
namespace {

TEST(SpecFilename, TitleTrimmedAndPathCharactersReplaced) {
  using namespace std::string_literals;
  struct Case {
    std::string title;
    std::string id;
    std::string want;
  };
  const Case cases[] = {
      {"Q3: a/b test?", "s1", "Q3- a-b test-.md"},
      {"  Notes\n", "s1", "Notes.md"},
      {"", "s1", "s1.md"},
      {" \t\n\u3000\u00a0", "s1", "s1.md"},
      {R"(a\b*c"d<e>f|g)", "s1", "a-b-c-d-e-f-g.md"},
      // Inner blanks, dots, other letters and controls stay.
      {"\u2003v1.2  Überblick\x01\u2003", "s1", "v1.2  Überblick\x01.md"},
      {"..", "s1", "...md"},
      {"../../etc/passwd", "s1", "..-..-etc-passwd.md"},
      {"notes\0"s, "s1", "notes-.md"},
      // A blank title falls back to the identifier, which gets the same care.
      {" ", "../x/y", "..-x-y.md"},
      {"", "a\0b"s, "a-b.md"},
      // A byte that is not UTF-8 is neither white space nor dropped.
      {"\xff ", "s1", "\xff.md"},
  };
  for (const Case& c : cases) {
    records::Spec spec;
    spec.Title = c.title;
    spec.ID = c.id;
    EXPECT_EQ(specFilename(spec), c.want) << testing::PrintToString(c.title);
  }
}

}  // namespace
}  // namespace sorvo::commands
