// The nesting scan against an independent strict parser: Python's tomllib
// reads each file, and the depth of what it built is what the scan must
// find. toml++ must accept every file too, so no file that loads today is
// refused by the scan.
#include "config/nesting.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace sorvo::config {
namespace {

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A dotted key (or header path) of `parts` parts.
std::string dotted(size_t parts) { return "a" + repeat(".a", parts - 1); }

// Prints, per file named on the command line, the depth of the tree tomllib
// reads from it (a key at the root is level 1, as the scan counts), or
// "refused".
constexpr const char* kTomllibDepth = R"(
import sys, tomllib
def depth(value, level):
    children = value.values() if isinstance(value, dict) else value if isinstance(value, list) else []
    return max([level] + [depth(child, level + 1) for child in children])
for path in sys.argv[1:]:
    try:
        with open(path, 'rb') as f:
            print(depth(tomllib.load(f), 0))
    except Exception:
        print('refused')
)";

struct Case {
  const char* name;
  std::string text;
  // The scan counts an array of tables in the middle of a header once, where
  // the tree has two levels (the array and its last element).
  bool arrayInPath = false;
};

std::vector<Case> cases() {
  return {
      {"plain pairs", "a = 1\nb = 'x'\n"},
      {"table header", "[server]\nhost = 'h'\n"},
      {"dotted header and dotted key", "[a.b]\nc.d = 1\n"},
      {"quoted parts keep their dots", "'a.b'.\"c.d\" = 1\n[\"x.y\".'z']\nk = 2\n"},
      {"blanks around dots", "a . b . c = 1\n[ x . y ]\nk = 1\n"},
      {"super table after its sub-table", "[a.b.c]\nx = 1\n[a]\ny = 2\n"},
      {"array of tables", "[[fruit]]\nname = 'apple'\n[[fruit]]\nname = 'pear'\n"},
      {"array of tables inside one", "[[a]]\n[[a.b]]\nc = 1\n", true},
      {"table inside an array's element", "[[a]]\nx = 1\n[a.b]\nc = 1\n", true},
      {"nested arrays", "x = [[1, [2, [3]]], []]\n"},
      {"inline tables", "p = { x = 1, y = { z = [ { w = 2 } ] } }\n"},
      {"dotted keys in an inline table", "p = { a.b.c = 1, d = 2 }\n"},
      {"empty inline table and array", "e = {}\nf = []\ng = [{}]\n"},
      {"array of inline tables", "pts = [ { x = 1, y = [ { z = 1 } ] }, { x = 2 } ]\n"},
      {"brackets, dots and quotes in strings",
       "s1 = \"[[not.a.table]] {x = [\"\n"
       "s2 = \"\\\"]]] \\\\\"\n"
       "s3 = '[[{ a.b.c = \"'\n"
       "'k[]{}.=' = \"x = [\"\n"},
      {"backslash before the closing quote", "a = \"C:\\\\\"\n[t]\nb = 1\n"},
      {"multi-line strings hold headers and brackets",
       "m = \"\"\"\n[[x.y.z]]\na.b.c = [[[\n\"\"\"\nl = '''\n{ [ \"'''\nk = 1\n"},
      {"multi-line strings ending in quotes",
       "m = \"\"\"a\"\"\"\"\"\nn = '''b'''''\no = \"\"\"c\\\"\"\"\"\n[t]\nk = 1\n"},
      {"line-ending backslash", "m = \"\"\"one \\\n   two\"\"\"\n[t]\nk = [1]\n"},
      {"comments hold brackets and quotes",
       "# [[a.b.c]] = {\na = 1 # { [ \"\n[t] # [x.y]\nb = [ # [\n  1, # ]\n]\n"},
      {"multi-line array of strings", "a = [\n  \"]\",\n  '[',\n  \"\"\"]\n]\"\"\",\n]\n"},
      {"dates, times and floats",
       "d = 1979-05-27T07:32:00.999-07:00\nl = 1979-05-27 07:32:00\n"
       "f = [1.5, 2.5e3, -0.0, inf, nan, +1_000.0]\nt = 07:32:00.5\n"},
      {"line ends with carriage returns", "a = 1\r\n[t]\r\nb = [\r\n  1,\r\n]\r\n"},
      {"non-ASCII keys", "\"ключ\".'キー' = 'значение'\n[\"ä\".\"ö\"]\n\"ü\" = 1\n"},
      {"blank lines and indentation", "\n\n  [ t ]  \n\n\t k = 1\n\n"},
      {"empty file", ""},
      {"dotted key 100 deep", dotted(100) + " = 1\n"},
      {"header 100 deep", "[" + dotted(100) + "]\nk = 1\n"},
      {"key 60 deep under a header 60 deep", "[" + dotted(60) + "]\n" + dotted(60) + " = 1\n"},
      {"arrays 40 deep", "x = " + repeat("[", 40) + "1" + repeat("]", 40) + "\n"},
      {"inline tables 40 deep", "x = " + repeat("{ a = ", 40) + "1" + repeat(" }", 40) + "\n"},
      {"arrays of tables 30 deep",
       [] {
         std::string text;
         for (size_t n = 1; n <= 30; ++n) text += "[[" + dotted(n) + "]]\n";
         return text;
       }(),
       true},
  };
}

// What tomllib says of each text: its depth, or "refused".
std::vector<std::string> tomllibDepths(const std::vector<std::string>& texts) {
  char pattern[] = "/tmp/sorvo-nesting-XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::vector<std::string> args = {"-c", kTomllibDepth};
  for (size_t i = 0; i < texts.size(); ++i) {
    args.push_back(dir + "/" + std::to_string(i) + ".toml");
    std::ofstream(args.back(), std::ios::binary) << texts[i];
  }
  const auto python =
      support::runProgram({.program = "python3", .args = args, .env = {{"PATH", "/usr/bin:/bin"}}});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(python.status, 0) << python.err;
  std::vector<std::string> depths;
  std::istringstream lines(python.out);
  for (std::string line; std::getline(lines, line);) depths.push_back(line);
  EXPECT_EQ(depths.size(), texts.size());
  depths.resize(texts.size(), "refused");
  return depths;
}

TEST(Nesting, ScanFindsTheDepthThatTomllibAndTomlppAccept) {
  const std::vector<Case> all = cases();
  std::vector<std::string> texts;
  for (const Case& c : all) texts.push_back(c.text);
  const std::vector<std::string> depths = tomllibDepths(texts);
  auto tomllibSays = depths.begin();

  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const std::string& tomllib = *tomllibSays++;
    ASSERT_NE(tomllib, "refused") << "not TOML: the case itself is wrong";
    EXPECT_NO_THROW(toml::parse(c.text));
    const size_t want = std::stoul(tomllib);
    const Nesting scanned = measureNesting(c.text);
    if (c.arrayInPath) {
      EXPECT_LT(scanned.depth, want);
      EXPECT_LE(want, 2 * scanned.depth);
    } else {
      EXPECT_EQ(scanned.depth, want);
    }
    EXPECT_TRUE(checkNesting(c.text).ok());
  }
}

// Random documents built from the pieces that could mislead the scan:
// quoted keys with dots and brackets, strings of every kind holding
// brackets, quotes and comment signs, comments inside arrays, arrays of
// tables, inline tables with dotted keys. Whatever tomllib accepts, the scan
// must measure as tomllib does (within the allowance for arrays of tables).
class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : m_random(seed) {}

  std::string document() {
    std::string text;
    const int statements = pick(1, 12);
    for (int i = 0; i < statements; ++i) {
      switch (pick(0, 5)) {
        case 0:
          text += "[" + key() + "]\n";
          break;
        case 1:
          text += "[[" + key() + "]]\n";
          break;
        case 2:
          text += "# " + junk() + "\n";
          break;
        default:
          text += key() + " = " + value(0) + (pick(0, 3) == 0 ? " # " + junk() : "") + "\n";
      }
    }
    return text;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

  std::string junk() {
    static const std::string kChars = "[]{}.=#,ab ";
    std::string out;
    for (int n = pick(0, 8); n > 0; --n) out += kChars[static_cast<size_t>(pick(0, 10))];
    return out;
  }

  // Fresh names keep most documents free of duplicate keys.
  std::string part() {
    const std::string name = "k" + std::to_string(++m_names);
    switch (pick(0, 4)) {
      case 0:
        return "\"" + name + ".[x]\"";
      case 1:
        return "'" + name + "}{.'";
      default:
        return name;
    }
  }

  std::string key() {
    std::string out = part();
    for (int n = pick(0, 3); n > 0; --n) out += (pick(0, 1) ? " . " : ".") + part();
    return out;
  }

  std::string value(int depth) {
    switch (depth > 6 ? pick(0, 5) : pick(0, 8)) {
      case 0:
        return "1.5e3";
      case 1:
        return "1979-05-27T07:32:00Z";
      case 2:
        return "\"" + junk() + "\\\" ]\"";
      case 3:
        return "'" + junk() + "'";
      case 4:
        return "\"\"\"\n" + junk() + "\"\"\n" + junk() + "\"\"\"\"";
      case 5:
        return "'''" + junk() + "\n[" + junk() + "'''";
      case 6:
      case 7: {
        std::string out = "[";
        for (int n = pick(0, 3); n > 0; --n) {
          out += (pick(0, 2) == 0 ? " # " + junk() + "\n" : " ") + value(depth + 1) + ",";
        }
        return out + "\n]";
      }
      default: {
        std::string out = "{";
        for (int n = pick(0, 3); n > 0; --n) {
          out += std::string(out.size() > 1 ? ", " : " ") + key() + " = " + value(depth + 1);
        }
        return out + " }";
      }
    }
  }

  std::mt19937 m_random;
  int m_names = 0;
};

TEST(Nesting, ScanAgreesWithTomllibOnRandomDocuments) {
  DocumentMaker maker(20261216);
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) texts.push_back(maker.document());
  const std::vector<std::string> depths = tomllibDepths(texts);
  size_t accepted = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (depths[i] == "refused") continue;
    ++accepted;
    SCOPED_TRACE(texts[i]);
    const size_t want = std::stoul(depths[i]);
    const size_t scanned = measureNesting(texts[i]).depth;
    if (texts[i].find("[[") == std::string::npos) {
      EXPECT_EQ(scanned, want);
    } else {
      EXPECT_LE(scanned, want);
      EXPECT_LE(want, 2 * scanned);
    }
  }
  // The maker is meant to write TOML; most of what it writes must be.
  EXPECT_GT(accepted, texts.size() / 2);
}

// Every way of nesting reaches the limit and passes it at the same count,
// and the failure names where the first level too many starts.
TEST(Nesting, EachKindOfNestingIsRefusedOneLevelPastTheLimit) {
  const size_t n = kMaxNesting;
  struct Deep {
    const char* name;
    std::string atLimit;
    std::string pastLimit;
    const char* where;
  };
  const Deep deep[] = {
      {"dotted key", dotted(n) + " = 1\n", dotted(n + 1) + " = 1\n", "line 1 (column 1)"},
      {"header", "[" + dotted(n) + "]\n", "[" + dotted(n + 1) + "]\n", "line 1 (column 1)"},
      {"key under a header", "[" + dotted(n / 2) + "]\n" + dotted(n - n / 2) + " = 1\n",
       "[" + dotted(n / 2) + "]\n" + dotted(n - n / 2 + 1) + " = 1\n", "line 2 (column 1)"},
      {"array of tables", "[[" + dotted(n - 1) + "]]\n", "[[" + dotted(n) + "]]\n",
       "line 1 (column 1)"},
      {"arrays", "x = " + repeat("[", n) + repeat("]", n) + "\n",
       "x = " + repeat("[", n + 1) + repeat("]", n + 1) + "\n", "line 1 (column 1029)"},
      {"inline tables", "x = " + repeat("{a = ", n - 1) + "1" + repeat("}", n - 1) + "\n",
       "x = " + repeat("{a = ", n) + "1" + repeat("}", n) + "\n", "line 1 (column 5121)"},
      {"indented key after a comment", "# c\n" + dotted(n) + " = 1\n",
       "# c\n  \t" + dotted(n + 1) + " = 1\n", "line 2 (column 4)"},
  };
  for (const Deep& d : deep) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(measureNesting(d.atLimit).depth, n);
    EXPECT_TRUE(checkNesting(d.atLimit).ok());
    const errors::Status refused = checkNesting(d.pastLimit);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              std::string("toml: ") + d.where + ": nested deeper than 1024 levels");
  }
}

// The scan stops at the limit whatever follows, and malformed text cannot
// make it keep more than the limit's worth of open brackets.
TEST(Nesting, ScanStopsAtTheLimit) {
  EXPECT_EQ(measureNesting(dotted(100000) + " = 1\n").depth, 100000u);
  EXPECT_EQ(measureNesting("x = " + repeat("[", 100000)).depth, kMaxNesting + 1);
  EXPECT_EQ(measureNesting("x = " + repeat("{\n", 100000)).depth, kMaxNesting + 1);
  EXPECT_EQ(measureNesting(dotted(10), 5).depth, 0u) << "a key without '=' is no pair";
  EXPECT_EQ(measureNesting(dotted(10) + " = 1", 5).depth, 10u);
}

}  // namespace
}  // namespace sorvo::config
