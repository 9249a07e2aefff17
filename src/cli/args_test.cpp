/*
 * Checks readArgs against a table of argument lists, with one fixed set of options and a predicate
 * in place of a real command tree. All rows run through the same loop: a row with an error text
 * must fail with exactly that message, any other must succeed and match the positional arguments
 * and the three value maps.
 */
#include "cli/args.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvo::cli {
namespace {

using Strings = std::vector<std::string>;

// One row of the table. Trailing fields that a row leaves out are empty and, in a row without an
// error, still compared, so an option value read by mistake fails it.
struct Case {
  const char* what;
  Strings args;
  // Either the usage error, or what was read.
  std::string error;
  Strings positional;
  std::map<std::string, bool> flags;
  std::map<std::string, std::string> texts;
  std::map<std::string, Strings> lists;
};

// No kind is given, so this is a boolean, the default in Option.
const Option kJson{.name = "json"};
// The alias differs from the long name, so a row can check that "--q" is stored under "quiet".
const Option kQuiet{.name = "quiet", .alias = "q"};
const Option kOutput{.name = "output", .alias = "o", .kind = OptionKind::Text};
const Option kFile{.name = "file", .alias = "f", .kind = OptionKind::Text};
const Option kTag{.name = "tag", .kind = OptionKind::List};

TEST(ReadArgs, Table) {
  const std::vector<const Option*> options{&kJson, &kQuiet, &kOutput, &kFile, &kTag};
  // Stands for the subcommand lookup. It receives the trimmed word, which is why " sub " stops the
  // reading in one row.
  const auto namesSub = [](std::string_view w) { return w == "sub" || w == "help" || w == "h"; };
  // In the row with "-f", "-", "-o", "--json", both options swallow the word after them, so
  // neither the lone dash nor "--json" is read on its own.
  const Case cases[] = {
      {"positional trimmed, Unicode blanks too", {"  x\t", "\u00a0y\u3000"}, "", {"x", "y"}},
      {"blank argument kept unchanged", {"  ", ""}, "", {"  ", ""}},
      {"value option before the identifier",
       {"-o", "out", "id"},
       "",
       {"id"},
       {},
       {{"output", "out"}}},
      {"value option after the identifier",
       {"id", "--output", "out"},
       "",
       {"id"},
       {},
       {{"output", "out"}}},
      {"one or two dashes before any name",
       {"-json", "--q"},
       "",
       {},
       {{"json", true}, {"quiet", true}}},
      {"option itself trimmed", {" --json "}, "", {}, {{"json", true}}},
      {"value after = is the rest of the trimmed argument",
       {" --output=a b=c "},
       "",
       {},
       {},
       {{"output", "a b=c"}}},
      {"empty value after =", {"--output="}, "", {}, {}, {{"output", ""}}},
      {"next argument taken unchanged", {"-o", " p "}, "", {}, {}, {{"output", " p "}}},
      {"next argument taken whatever it looks like",
       {"-f", "-", "-o", "--json"},
       "",
       {},
       {},
       {{"file", "-"}, {"output", "--json"}}},
      {"-- ends option reading", {"--", "-abc", " y ", "--json"}, "", {"-abc", " y ", "--json"}},
      {"negative number ends option reading", {"-1", " --json "}, "", {"-1", " --json "}},
      {"lone dash is positional, reading goes on",
       {"--tag", "x", "-", "--json"},
       "",
       {"-"},
       {{"json", true}},
       {},
       {{"tag", {"x"}}}},
      {"subcommand name stops reading",
       {"--json", " sub ", "--bogus", " y "},
       "",
       {"sub", "--bogus", " y "},
       {{"json", true}}},
      {"help alias stops reading", {"x", "h", "-o"}, "", {"x", "h", "-o"}},
      {"last text wins", {"-o", "a", "--output=b"}, "", {}, {}, {{"output", "b"}}},
      {"last boolean wins", {"--json", "--json=false"}, "", {}, {{"json", false}}},
      {"boolean spellings", {"--json=T", "-q=0"}, "", {}, {{"json", true}, {"quiet", false}}},
      {"tags split at commas and appended",
       {"--tag", "a,b", "--tag=c"},
       "",
       {},
       {},
       {},
       {{"tag", {"a", "b", "c"}}}},
      {"empty pieces kept, untrimmed", {"--tag=a,, b"}, "", {}, {}, {}, {{"tag", {"a", "", " b"}}}},
      {"unknown long option", {"x", "--nope=3"}, "flag provided but not defined: -nope"},
      {"short options never combine", {"-qV"}, "flag provided but not defined: -qV"},
      {"names are case sensitive", {"--JSON"}, "flag provided but not defined: -JSON"},
      {"a non-ASCII letter makes an option", {"-é"}, "flag provided but not defined: -é"},
      {"missing value at the end", {"x", "-o"}, "flag needs an argument: -o"},
      {"missing value, long form as typed", {"--output "}, "flag needs an argument: --output"},
      {"unreadable boolean",
       {"--json=maybe"},
       "invalid value \"maybe\" for flag -json: parse error"},
      {"unreadable boolean, alias as typed",
       {"-q=yes"},
       "invalid value \"yes\" for flag -q: parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = readArgs(c.args, options, namesSub);
    if (!c.error.empty()) {
      // Must end the test on a wrong success, because the next line asks for the error.
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message(), c.error);
      continue;
    }
    // The checks below dereference `read`, so a failure ends the test here and prints its message.
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->positional, c.positional);
    // The maps in Values order keys with std::less<>, those in Case with the default comparator,
    // so they are different types without a common ==. Comparing element by element works because
    // both sort the names the same way.
    EXPECT_THAT(read->values.flags, testing::ElementsAreArray(c.flags));
    EXPECT_THAT(read->values.texts, testing::ElementsAreArray(c.texts));
    EXPECT_THAT(read->values.lists, testing::ElementsAreArray(c.lists));
  }
}

}  // namespace
}  // namespace sorvo::cli
