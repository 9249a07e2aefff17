#include "text/width.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

TEST(DisplayWidthTest, PerGraphemeCluster) {
  struct Case {
    std::string text;
    std::size_t narrow;
    std::size_t wide;  // with ambiguous characters wide
  };
  const Case cases[] = {
      {"", 0, 0},
      {"plain id-42", 11, 11},
      {"\u65e5\u672c", 4, 4},                                // wide CJK
      {"\uff21\uff71", 3, 3},                                // full-width A, half-width katakana
      {"e\u0301", 1, 1},                                     // combining acute, itself ambiguous
      {"\u0301x", 1, 1},                                     // a lone mark is a cluster of width 0
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2, 2},  // ZWJ family: one cluster
      {"\U0001F44D\U0001F3FB", 2, 2},                        // emoji and skin tone
      // A wide modifier continuing an ASCII letter's cluster adds nothing.
      {"a\U0001F3FB", 1, 1},
      // A prepended mark of width 0 leaves the width to the character after it.
      {"\u0600\u65e5", 2, 2},
      {"co\u00adop", 4, 4},                    // soft hyphen, ambiguous too
      {std::string("a\tb\x7f\x01", 5), 2, 2},  // C0 controls and DEL
      {"a\u0085b\u009f", 2, 2},                // C1 controls
      {"a\u200bb\u2060c\ufeff", 3, 3},         // zero-width characters
      {"\u00b1\u03a9\u2026", 3, 6},            // ambiguous
      {"\u2026 \u00e9t\u00e9", 5, 8},          // ambiguous after ASCII, é ambiguous
      {"a\377b\xe6\x97", 5, 8},                // each invalid byte as U+FFFD, ambiguous
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayWidth(c.text, AmbiguousWidth::Narrow), c.narrow) << c.text;
    EXPECT_EQ(displayWidth(c.text, AmbiguousWidth::Wide), c.wide) << c.text;
  }
}

// Plain segmentation with utf8proc for every code point, no shortcuts:
// narrow ambiguous characters only.
std::size_t referenceWidth(std::string_view s) {
  std::size_t total = 0;
  int cluster = 0;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = -1;
  while (!s.empty()) {
    const text::Decoded d = text::decodeUtf8(s);
    s.remove_prefix(d.size);
    const auto cp = static_cast<utf8proc_int32_t>(d.valid() ? d.cp : 0xFFFD);
    if (prev >= 0 && utf8proc_grapheme_break_stateful(prev, cp, &state)) {
      total += static_cast<std::size_t>(cluster);
      cluster = 0;
    }
    const bool zero = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD;
    if (cluster == 0) cluster = zero ? 0 : utf8proc_charwidth(cp);
    prev = cp;
  }
  return total + static_cast<std::size_t>(cluster);
}

// The ASCII shortcuts must not change where clusters begin.
// Rows on a terminal: the cursor wraps before a cluster that does not fit,
// never after a row filled exactly.
TEST(RowsAtTest, WrapsClustersAsATerminalDoes) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::size_t narrow;
    std::size_t wide;  // with ambiguous characters wide
  };
  const Case cases[] = {
      {"", 4, 1, 1},
      {"abcd", 4, 1, 1},  // filled to the last column: the line break does not wrap
      {"abcde", 4, 2, 2},
      {"abcdefghi", 4, 3, 3},
      {std::string(71, 'x'), 40, 2, 2},  // a prompt of 71 columns at 40
      {"abcdefghi", 0, 1, 1},            // unknown width
      // One wide character per row of three columns: the third column of
      // each row stays empty, so six columns take three rows, not two.
      {"\u65e5\u65e5\u65e5", 3, 3, 3},
      {"a\u65e5\u65e5\u65e5\u65e5", 4, 3, 3},
      {"e\u0301e\u0301e\u0301e\u0301", 4, 1, 1},  // combining marks take no column
      {"ab\x1b\tcd", 4, 1, 1},                    // nor do controls
      {"\U0001F468\u200D\U0001F469\U0001F468\u200D\U0001F469", 3, 2, 2},
      {"\u00b1\u00b1", 3, 1, 2},  // ambiguous characters by the locale
      {"\u65e5", 1, 1, 1},        // wider than the row: a row of its own
      {"\u65e5a", 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " at " + std::to_string(c.columns));
    EXPECT_EQ(rowsAt(c.text, c.columns, AmbiguousWidth::Narrow), c.narrow);
    EXPECT_EQ(rowsAt(c.text, c.columns, AmbiguousWidth::Wide), c.wide);
  }
}

// A name cut to its row keeps whole clusters: no wide character split, no
// mark parted from its letter, nothing past the columns.
TEST(FittingPrefixTest, TakesWholeClustersThatFit) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::size_t narrow;  // bytes
    std::size_t wide;    // bytes, with ambiguous characters wide
  };
  const Case cases[] = {
      {"abcdef", 4, 4, 4},
      {"abc", 4, 3, 3},
      {"abc", 0, 0, 0},
      {"", 3, 0, 0},
      {"a\u65e5b", 2, 1, 1},  // the wide character would straddle the edge
      {"a\u65e5b", 3, 4, 4},
      {"e\u0301x", 1, 3, 3},      // the mark goes with its letter
      {"\u00b1\u00b1", 2, 4, 2},  // ambiguous characters by the locale
      {"ab\u200bcd", 2, 5, 5},    // a zero-width character after the last that fits
      {"\U0001F468\u200D\U0001F469x", 2, 11, 11},  // a ZWJ sequence is one cluster
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " at " + std::to_string(c.columns));
    EXPECT_EQ(fittingPrefix(c.text, c.columns, AmbiguousWidth::Narrow), c.narrow);
    EXPECT_EQ(fittingPrefix(c.text, c.columns, AmbiguousWidth::Wide), c.wide);
  }
}

TEST(DisplayWidthTest, AsciiShortcutsAgreeWithPlainSegmentation) {
  const std::vector<std::string> pieces = {
      "a", " ", "\r", "\n", "\t", "\x7f", "\u0301", "\u200d", "\U0001F468", "\U0001F3FB",
      "\U0001F1EF", "\U0001F1F5", "\u65e5", "\u1100", "\u1161", "\u0600", "\u0903", "\u00ad",
      "\xff",
      // characters of the class Other beside the rules' own, which the
      // measuring takes a shorter way for
      "\u00e9", "\u0416", "\u00b1", "\u00a0", "\uac00", "\ud55c", "\u11a8", "\u3042", "\u2026",
      "\U00020000", "\u0085",
      // three-byte forms that are not UTF-8: overlong, a surrogate, cut short
      "\xe0\x80\x80", "\xed\xa0\x80", "\xe6\x97"};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (std::size_t k = std::uniform_int_distribution<std::size_t>(1, 12)(rng); k > 0; --k)
      s += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    ASSERT_EQ(displayWidth(s, AmbiguousWidth::Narrow), referenceWidth(s))
        << testing::PrintToString(s);
  }
}

TEST(EastAsianLocaleTest, ReadsTheCodeSetAndLanguage) {
  struct Case {
    const char* locale;
    bool eastAsian;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", true},
      {"ko_KR.utf8", true},
      {"zh_TW.UTF-8@stroke", true},
      {"ja.UTF-8", true},  // the territory is optional
      {"zh_TW.Big5", true},
      {"de_DE.eucJP", true},  // an East Asian code set, whatever the language
      {"ja_JP.SJIS@euro", true},
      {"eucKR", true},  // no language: the whole value is the code set
      {"ja_JP.UTF-8@cjk_narrow", false},
      {"ja_JP.eucJP@CJK_Narrow", false},
      {"en_US.UTF-8", false},
      {"ja_JP", false},        // no code set
      {"ja_jp.UTF-8", false},  // not the language_TERRITORY shape
      {"JA_JP.UTF-8", false},
      {"jpn_JP.UTF-8", false},
      {"ja_JP.ISO-8859-1", false},
      {"C", false},
      {"POSIX", false},
      {"C.UTF-8", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isEastAsianLocale(c.locale), c.eastAsian) << c.locale;
}

TEST(AmbiguousWidthTest, OverrideThenFirstNonEmptyLocaleVariable) {
  using Vars = std::map<std::string, std::string, std::less<>>;
  struct Case {
    Vars vars;
    AmbiguousWidth want;
  };
  const std::string o(kEastAsianWidthVariable);
  const Case cases[] = {
      {{}, AmbiguousWidth::Narrow},
      {{{"LANG", "ja_JP.UTF-8"}}, AmbiguousWidth::Wide},
      {{{"LANG", "C"}}, AmbiguousWidth::Narrow},
      {{{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, AmbiguousWidth::Narrow},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "ko_KR.UTF-8"}, {"LANG", "C"}}, AmbiguousWidth::Wide},
      {{{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, AmbiguousWidth::Narrow},
      {{{o, "1"}, {"LANG", "C"}}, AmbiguousWidth::Wide},
      {{{o, "0"}, {"LANG", "ja_JP.UTF-8"}}, AmbiguousWidth::Narrow},
      {{{o, "2"}, {"LANG", "ja_JP.UTF-8"}}, AmbiguousWidth::Narrow},
      {{{o, ""}, {"LANG", "ja_JP.UTF-8"}}, AmbiguousWidth::Wide},
  };
  for (const Case& c : cases) {
    const LookupEnv lookup = [&](std::string_view name) {
      const auto it = c.vars.find(name);
      return it == c.vars.end() ? std::string() : it->second;
    };
    EXPECT_EQ(ambiguousWidth(lookup), c.want) << ::testing::PrintToString(c.vars);
  }
}

}  // namespace
}  // namespace sorvo::text
