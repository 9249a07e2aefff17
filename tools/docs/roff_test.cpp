/*
 * Pins the exact roff text for each escaper and layout function, since a single missing backslash
 * changes what the reader sees.
 */
#include "docs/roff.hpp"

#include <gtest/gtest.h>

namespace sorvo::docs::roff {
namespace {

TEST(RoffLiteral, PrintsEveryCharacterAsWritten) {
  // The space after \xFF matters: a hex escape takes every hex digit that follows, so a "b"
  // directly behind it would join the number.
  const struct {
    std::string text;
    std::string roff;
  } cases[] = {
      {"--json", "\\-\\-json"},  // a plain "-" may print as a hyphen, not ASCII
      {"C:\\dir", "C:\\edir"},
      {"spec's", "spec\\(aqs"},  // a plain "'" may print as a typographic quote
      {"`x`", "\\(gax\\(ga"},
      {"a × b", "a \\[u00D7] b"},
      {"\xF0\x9F\x98\x80", "\\[u1F600]"},
      {"bad \xFF byte", "bad \\[uFFFD] byte"},
      {".md \"quoted\"", ".md \"quoted\""},  // only a line's start makes a dot special
  };
  for (const auto& c : cases) EXPECT_EQ(literal(c.text), c.roff) << c.text;
}

TEST(RoffLine, GuardsAStartThatRoffWouldRead) {
  EXPECT_EQ(line(".hidden"), "\\&.hidden\n");
  EXPECT_EQ(line("'quoted"), "\\&'quoted\n");
  EXPECT_EQ(line(" indented"), "\\& indented\n");
  EXPECT_EQ(line("plain. text"), "plain. text\n");
  EXPECT_EQ(line(""), "\n");
}

TEST(RoffProse, ParagraphsBulletsAndCodeSpans) {
  // The last paragraph gets .PP, not .IP, because the empty line before it ends the list.
  EXPECT_EQ(prose("First `--x` re-index.\nsame paragraph\n\n"
                  "- one\n- two `a\\b`\n\n"
                  ".profile starts a line"),
            "First \\fB\\-\\-x\\fR re-index. same paragraph\n"
            ".IP \\(bu 2\none\n"
            ".IP \\(bu 2\ntwo \\fBa\\eb\\fR\n"
            ".PP\n\\&.profile starts a line\n");
}

TEST(RoffProse, LaterParagraphsTakeTheGivenMacro) {
  EXPECT_EQ(prose("a\n\nb", ".IP"), "a\n.IP\nb\n");
}

TEST(RoffExample, KeepsLinesLiteral) {
  // Only ".x" needs the \& guard: the quote of 'z' is already escaped to \(aq when line() looks at
  // it.
  EXPECT_EQ(example(".x -y\n'z'\n\nend"), ".RS 4\n.EX\n\\&.x \\-y\n\\(aqz\\(aq\n\nend\n.EE\n.RE\n");
}

}  // namespace
}  // namespace sorvo::docs::roff
