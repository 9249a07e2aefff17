/*
 * Pins down what Set leaves on disk, comparing whole files byte for byte, and what the TOML writer
 * beneath it accepts. A test points SORVO_CONFIG into the fixture's temp directory, writes a
 * starting file, calls Set and reads the file back. Set rewrites the whole tree, so comments and
 * layout are lost while keys and values it was not asked about survive. The refusal tests check
 * that a failed Set leaves the old bytes in place. The last two tests probe the nesting limit from
 * both sides: trees built in memory, and the deepest file that still loads.
 */
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/encode.hpp"
#include "config/nesting.hpp"
#include "config/test_env.hpp"

namespace sorvo::config {
namespace {

using SetTest = testing::ConfigEnvTest;

// One row: the file to start from, the calls to make in order, and the exact bytes expected after
// the last of them.
struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file yet
  // Values are std::string so that they can carry a NUL byte; the row with "nul\0" passes the
  // length 4 to keep it.
  std::vector<std::pair<std::string, std::string>> sets;
  std::string after;
};

// The expected texts share one layout. Plain values come before sections, and keys sort by byte
// within each group, so 'A-z_0' precedes 'a b' and 'ünï' comes after z. A blank line parts
// sections, except between a header without values of its own and its first subsection. Strings
// are single-quoted unless they hold a single quote or a control character other than tab; then
// they are double-quoted and a tab becomes \t as well.
TEST_F(SetTest, WrittenBytes) {
  const std::vector<WriteCase> cases = {
      {"project then workspace",
       nullptr,
       {{"context.project_id", "P1"}, {"context.workspace_id", "W1"}},
       "[context]\nproject_id = 'P1'\nworkspace_id = 'W1'\n"},
      {"hand-written api_base stays first",
       "api_base = \"https://x.test/v1\"\n",
       {{"context.project_id", "P1"}},
       "api_base = 'https://x.test/v1'\n\n[context]\nproject_id = 'P1'\n"},
      {"own key kept, comment dropped",
       "# my settings\n[context]\nworkspace_id = \"W\" # inline\n\n\ntheme_ = 1\n",
       {{"theme", "dark"}, {"context.project_id", "P1"}},
       "theme = 'dark'\n\n[context]\nproject_id = 'P1'\ntheme_ = 1\nworkspace_id = 'W'\n"},
      {"single quote", nullptr, {{"k", "it's"}}, "k = \"it's\"\n"},
      {"tab stays literal", nullptr, {{"k", "a\tb"}}, "k = 'a\tb'\n"},
      {"escapes",
       nullptr,
       {{"k", "a\nb\rc\x01\x1f\x7f\b\f\td\\e\"f'"}},
       "k = \"a\\nb\\rc\\u0001\\u001F\\u007F\\b\\f\\td\\\\e\\\"f'\"\n"},
      {"control forces escapes, backslash alone does not",
       nullptr,
       {{"a", "C:\\dir \"x\""}, {"b", std::string("nul\0", 4)}},
       "a = 'C:\\dir \"x\"'\nb = \"nul\\u0000\"\n"},
      {"non-ASCII unchanged", nullptr, {{"k", "Café ✓ 日本"}}, "k = 'Café ✓ 日本'\n"},
      {"key quoting",
       "\"a b\" = 1\n\"it's\" = 2\n\"tab\\tkey\" = 3\n'' = 4\n\"ünï\" = 5\n"
       "\"nl\\nkey\" = 6\n\"x.y\" = 7\nA-z_0 = 8\n",
       {{"z", "last"}},
       "'' = 4\nA-z_0 = 8\n'a b' = 1\n\"it's\" = 2\n\"nl\\nkey\" = 6\n\"tab\\tkey\" = 3\n"
       "'x.y' = 7\nz = 'last'\n'ünï' = 5\n"},
      {"quoted keys in headers",
       "[\"my table\".\"it's\".x]\nv = 1\n",
       {{"z", "last"}},
       "z = 'last'\n\n['my table']\n['my table'.\"it's\"]\n['my table'.\"it's\".x]\nv = 1\n"},
      {"nested tables and arrays of tables",
       "[servers.alpha]\nip = \"10.0.0.1\"\n[servers.alpha.tags]\nx = 1\n"
       "[[products]]\nname = \"Hammer\"\n[[products]]\n[[products]]\nname = \"Nail\"\n"
       "[products.dims]\nw = 2\n[[products.parts]]\nn = 1\n[empty]\n",
       {{"context.project_id", "P1"}},
       "[context]\nproject_id = 'P1'\n\n[empty]\n\n[[products]]\nname = "
       "'Hammer'\n\n[[products]]\n\n"
       "[[products]]\nname = 'Nail'\n\n[products.dims]\nw = 2\n\n[[products.parts]]\nn = 1\n\n"
       "[servers]\n[servers.alpha]\nip = '10.0.0.1'\n\n[servers.alpha.tags]\nx = 1\n"},
      {"inline tables become sections",
       "point = { x = 1, y = { z = 'q' } }\nv = 0\n",
       {{"z", "last"}},
       "v = 0\nz = 'last'\n\n[point]\nx = 1\n\n[point.y]\nz = 'q'\n"},
      {"non-table on the way is replaced",
       "context = 'oops'\na = 5\n",
       {{"context.project_id", "P1"}, {"a.b.c", "deep"}},
       "[a]\n[a.b]\nc = 'deep'\n\n[context]\nproject_id = 'P1'\n"},
      {"value of another type is replaced",
       "[context]\nproject_id = [1, 2]\n",
       {{"context.project_id", "P1"}},
       "[context]\nproject_id = 'P1'\n"},
  };
  const std::string path = useConfigFile();
  for (const auto& c : cases) {
    // The rows share one path, so the previous row's file must go first; a row whose `before` is
    // null then starts with no file at all.
    std::remove(path.c_str());
    if (c.before) writeFile(path, c.before);
    // Each call loads what the call before it wrote, so a row with two sets also covers reading
    // back the writer's own output.
    for (const auto& [key, value] : c.sets) {
      auto st = Set(key, value);
      ASSERT_TRUE(st.ok()) << c.name << ": " << st.error().message();
    }
    EXPECT_EQ(readFile(path), c.after) << c.name;
  }
}

TEST_F(SetTest, TypedValuesKeepTheirMeaning) {
  const std::string path = useConfigFile();
  const std::string before =
      "i = 42\nneg = -17\nhex = 0xff\nf = 3.0\ng = 6.02e23\nh = -0.5\ntiny = 1e-7\n"
      "big = 1e300\nnz = -0.0\npinf = inf\nninf = -inf\nnan1 = nan\nt = true\nfl = false\n"
      "d = 1979-05-27\nlt = 07:32:00.250\nldt = 1979-05-27T07:32:00\n"
      "odt = 1979-05-27 07:32:00.999999-07:00\nutc = 1979-05-27t07:32:00z\n"
      "plus = 2000-01-01T00:00:00+05:30\n"
      "arr = [1, 'two', [3.5, []], {k = 'v', n = {m = 1}}]\nempty = []\n";
  writeFile(path, before);
  ASSERT_TRUE(Set("context.project_id", "P1").ok());
  const std::string after = readFile(path);
  EXPECT_EQ(after,
            "arr = [1, 'two', [3.5, []], {k = 'v', n = {m = 1}}]\nbig = 1e+300\nd = 1979-05-27\n"
            "empty = []\nf = 3.0\nfl = false\ng = 6.02e+23\nh = -0.5\nhex = 255\ni = 42\n"
            "ldt = 1979-05-27T07:32:00\nlt = 07:32:00.25\nnan1 = nan\nneg = -17\nninf = -inf\n"
            "nz = -0.0\nodt = 1979-05-27T07:32:00.999999-07:00\npinf = inf\n"
            "plus = 2000-01-01T00:00:00+05:30\nt = true\ntiny = 1e-07\n"
            "utc = 1979-05-27T07:32:00Z\n\n[context]\nproject_id = 'P1'\n");

  // Read back, every value equals the original in type and value.
  auto original = toml::parse(before);
  auto reread = toml::parse(after);
  // Walking the original's keys leaves out [context], which Set added and the original does not
  // have.
  for (auto&& [key, node] : original) {
    if (key == "nan1") continue;  // nan equals nothing, itself included
    const toml::node* got = reread.get(key.str());
    ASSERT_NE(got, nullptr) << key;
    EXPECT_EQ(got->type(), node.type()) << key;
    // Zeros of either sign compare equal, so the minus of `nz` is guarded by the text comparison
    // above, not by this one.
    EXPECT_TRUE(toml::node_view<const toml::node>(got) == toml::node_view<const toml::node>(&node))
        << key;
  }
  EXPECT_TRUE(reread["nan1"].as_floating_point() != nullptr);
}

TEST_F(SetTest, BrokenFileIsNotWritten) {
  const std::string path = useConfigFile();
  const std::string broken = "api_base = \n# keep me\n";
  writeFile(path, broken);
  auto st = Set("context.project_id", "P1");
  ASSERT_FALSE(st.ok());
  // rfind with position 0 tests for a prefix. The prefix ends after the line number, leaving the
  // column and the parser's own wording open.
  EXPECT_EQ(st.error().message().rfind("load config " + path + ": toml: line 1 ", 0), 0u)
      << st.error().message();
  EXPECT_EQ(readFile(path), broken);
}

// The file is well-formed TOML whose api_base has a type Load rejects. Set must still succeed and
// carry the array over, so a bad value under one key does not block changing another.
TEST_F(SetTest, UnusableTypesAreKept) {
  const std::string path = useConfigFile();
  writeFile(path, "api_base = ['a', 'b']\n");
  ASSERT_FALSE(Load().ok());
  ASSERT_TRUE(Set("context.project_id", "P1").ok());
  EXPECT_EQ(readFile(path), "api_base = ['a', 'b']\n\n[context]\nproject_id = 'P1'\n");
}

// The byte 0xff cannot occur in UTF-8. The error names the key, not the value, and the existing
// file keeps its bytes.
TEST_F(SetTest, InvalidUtf8IsRefused) {
  const std::string path = useConfigFile();
  writeFile(path, "a = 1\n");
  auto st = Set("context.project_id", "bad\xff");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "toml: the text at \"context.project_id\" is not valid UTF-8");
  EXPECT_EQ(readFile(path), "a = 1\n");
}

// The writer recurses once per level: a tree deeper than any file that
// loads can make is refused, by tables and by inline arrays alike.
TEST(Encode, TreesDeeperThanAnyFileThatLoadsAreRefused) {
  // The message below gives the limit as 2048 levels, twice kMaxNesting. The loop tries the last
  // accepted depth and the first refused one.
  const size_t limit = 2 * kMaxNesting;
  for (const size_t depth : {limit, limit + 1}) {
    SCOPED_TRACE(depth);
    toml::table tables;
    toml::table* inner = &tables;
    // Each round puts an empty table under "t" and steps into it, giving `depth` tables below the
    // root.
    for (size_t i = 0; i < depth; ++i) {
      inner = inner->insert_or_assign("t", toml::table{}).first->second.as_table();
    }
    toml::array innermost;
    // Starts at 1 because `innermost` is already one array: depth - 1 wrappings make `depth`
    // nested arrays, matching the chain of tables.
    for (size_t i = 1; i < depth; ++i) {
      toml::array outer;
      outer.push_back(std::move(innermost));
      innermost = std::move(outer);
    }
    toml::table arrays{{"a", std::move(innermost)}};
    for (const toml::table* tree : {&tables, &arrays}) {
      auto text = encodeToml(*tree);
      if (depth == limit) {
        EXPECT_TRUE(text.ok()) << text.error().message();
      } else {
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().message(), "toml: the tree is nested deeper than 2048 levels");
      }
    }
  }
}

// Arrays of tables named in later headers make the deepest tree a file
// that passes the nesting check can give: twice its count. It loads, and
// is written back whole.
TEST_F(SetTest, TheDeepestFileThatLoadsIsWrittenBack) {
  std::string text;
  std::string header = "a";
  // The header grows after each line is written: [[a]], [[a.a]] and so on up to kMaxNesting - 1
  // parts. Each part adds two levels to the tree, an array and the table inside it.
  for (size_t parts = 1; parts < kMaxNesting; ++parts, header += ".a") {
    text += "[[" + header + "]]\n";
  }
  const std::string path = useConfigFile();
  writeFile(path, text);
  ASSERT_TRUE(Load().ok());
  auto st = Set("context.project_id", "P1");
  ASSERT_TRUE(st.ok()) << st.error().message();
  const std::string written = readFile(path);
  EXPECT_EQ(written.rfind("[[a]]\n[[a.a]]\n", 0), 0u);
  // The loop's last step lengthened `header` once more after the final line was written; cutting
  // two characters, ".a", gives back the deepest header in the file.
  const std::string deepest = header.substr(0, header.size() - 2);
  EXPECT_NE(written.find("\n[[" + deepest + "]]\n"), std::string::npos);
  // Loading again shows that the written text, now with [context] added, still passes the nesting
  // check.
  ASSERT_TRUE(Load().ok());
}

}  // namespace
}  // namespace sorvo::config
