/*
 * Checks the pages as text, on two trees: a small fixture whose usage strings hold awkward
 * characters, and the real command tree. The fixture tests pin section order and exact roff; the
 * others walk every documented path of the real tree to check for stray requests, complete notes
 * and the list of generated files. Adding a command to the real tree therefore means adding its
 * notes and raising the file count.
 */
#include "docs/man_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "commands/root.hpp"
#include "commands/test_env.hpp"
#include "docs/command_notes.hpp"
#include "docs/command_paths.hpp"
#include "docs/generated_files.hpp"
#include "docs/test_tree.hpp"

namespace sorvo::docs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const PageInfo kInfo{"1.2.3", "2026-01-02", "https://api.example.com/v1"};

std::vector<std::string> linesOf(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  // getline drops the newline, so a page's final newline adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> headings(const std::string& page) {
  std::vector<std::string> out;
  for (const std::string& line : linesOf(page)) {
    // Skips the four characters of ".SH ", leaving just the heading.
    if (line.starts_with(".SH ")) out.push_back(line.substr(4));
  }
  return out;
}

// A text line that starts with "." or "'" would be read as a request and
// vanish from the page.
void expectOnlyKnownRequests(const std::string& name, const std::string& page) {
  // The requests the pages may use. A new macro in the page code has to be added here.
  static const std::set<std::string> kRequests{".TH", ".SH", ".TP", ".PP", ".IP", ".RS",
                                               ".RE", ".EX", ".EE", ".BR", ".nh", ".ad"};
  for (const std::string& line : linesOf(page)) {
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    // The first three characters decide: an unescaped ".dot-led usage" would be looked up as ".do"
    // and fail.
    EXPECT_TRUE(kRequests.contains(line.substr(0, 3))) << name << ": " << line;
  }
}

// disk and copy refer into root, so root must be declared first and its subcommands must not be
// changed afterwards. A copied Fixture would still refer to the original's tree.
struct Fixture {
  cli::Command root = testing::fixtureTree();
  const cli::Command& disk = root.subcommands[0];
  const cli::Command& copy = disk.subcommands[0];
};

TEST(ManPage, LeafPageSections) {
  Fixture f;
  const std::string page = manPage({&f.root, &f.disk, &f.copy}, kInfo);
  // The fixture's commands have no notes, so the leaf page has no EXAMPLES section.
  EXPECT_THAT(headings(page), ElementsAre("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                          "GLOBAL OPTIONS", "SEE ALSO"));
  EXPECT_THAT(page, HasSubstr(".TH TOOL\\-DISK\\-COPY 1 2026-01-02 \"tool 1.2.3\""));
  // In the middle of a line the usage text's leading dot is harmless and stays bare. In the
  // description below it opens the line and needs \& before it.
  EXPECT_THAT(page, HasSubstr("\n.SH NAME\ntool\\-disk\\-copy \\- .dot\\-led usage\n"));
  EXPECT_THAT(page, HasSubstr("\n.SH SYNOPSIS\n\\fBtool disk copy\\fR [options] \\fI<src>\\fR\n"));
  // Without notes, the usage text stands as the description.
  EXPECT_THAT(page, HasSubstr("\n.SH DESCRIPTION\n\\&.dot\\-led usage.\n"));
  // The brackets stay plain while each name is bold and each "string" italic, and the apostrophe
  // comes out as \(aq.
  EXPECT_THAT(page, HasSubstr("\\fB\\-\\-label\\fR \\fIstring\\fR [ \\fB\\-\\-label\\fR "
                              "\\fIstring\\fR ]\nit\\(aqs a label: repeatable\n"));
  // The last entry has no comma, so this also shows that copy's page does not refer to itself.
  EXPECT_THAT(page, HasSubstr(".SH SEE ALSO\n.BR tool (1),\n.BR tool\\-disk (1)\n"));
}

TEST(ManPage, GroupPageListsItsCommandsWithAliasesAndPages) {
  Fixture f;
  const std::string page = manPage({&f.root, &f.disk}, kInfo);
  EXPECT_THAT(headings(page), ElementsAre("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS",
                                          "GLOBAL OPTIONS", "SEE ALSO"));
  // Covers the whole item: the added full stop, the alias sentence and the page reference, in that
  // order.
  EXPECT_THAT(page, HasSubstr(".TP\n\\fBtool disk copy\\fR \\fI<src>\\fR\n\\&.dot\\-led usage. "
                              "Also called \\fBcp\\fR. See \\fBtool\\-disk\\-copy\\fR(1).\n"));
}

TEST(ManPage, RootPageSections) {
  Fixture f;
  EXPECT_THAT(
      headings(manPage({&f.root}, kInfo)),
      ElementsAre("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "GLOBAL OPTIONS", "ENVIRONMENT",
                  "FILES", "KEYRING", "EXIT STATUS", "EXAMPLES", "SEE ALSO"));
}

// Runs over both trees, since the fixture has the awkward usage text and the real one has the
// hand-written notes.
TEST(ManPage, NoTextLineIsReadAsARequest) {
  Fixture f;
  commands::testing::TestEnv unused;
  const cli::Command real = commands::Root(unused.env);
  // The cast gives both list elements the type const cli::Command*; with differing pointer types
  // the loop's list could not be deduced.
  for (const cli::Command* root : {static_cast<const cli::Command*>(&f.root), &real}) {
    for (const cli::Path& path : documentedPaths(*root)) {
      expectOnlyKnownRequests(pageName(path), manPage(path, kInfo));
    }
  }
}

TEST(CommandNotes, EveryCommandIsDescribedAndEveryLeafHasAnExample) {
  commands::testing::TestEnv unused;
  const cli::Command root = commands::Root(unused.env);
  for (const cli::Path& path : documentedPaths(root)) {
    if (path.size() == 1) continue;  // the root page has its own text
    const CommandNotes* notes = notesFor(commandLine(path));
    // An assertion and not an expectation, because the lines below dereference notes.
    ASSERT_NE(notes, nullptr) << commandLine(path);
    EXPECT_FALSE(notes->description.empty()) << commandLine(path);
    // A group needs no examples of its own, as its page borrows the first one of each subcommand.
    if (!isGroup(*path.back())) {
      EXPECT_FALSE(notes->examples.empty()) << commandLine(path);
    }
    for (const Example& example : notes->examples) {
      // Each example must show the full command line it documents, which catches notes filed under
      // the wrong command.
      EXPECT_THAT(example.commands, HasSubstr(commandLine(path))) << example.intro;
    }
  }
}

TEST(GeneratedFiles, APagePerCommandButHelpThenTheCompletions) {
  commands::testing::TestEnv unused;
  const cli::Command root = commands::Root(unused.env);
  std::vector<std::string> paths;
  for (const GeneratedFile& file : generatedFiles(root, kInfo)) paths.push_back(file.path);
  // 1 + 7 + 19 + 1 + 3 = 31. The test stops here on a mismatch, so the indexing below stays within
  // the vector.
  ASSERT_EQ(paths.size(), 31u);  // the root, 7 groups, 19 leaves, the sandbox, 3 completions
  EXPECT_EQ(paths.front(), "man/man1/sorvo.1");
  EXPECT_EQ(paths[1], "man/man1/sorvo-auth.1");
  EXPECT_EQ(paths[2], "man/man1/sorvo-auth-login.1");
  for (const std::string& path : paths) EXPECT_THAT(path, ::testing::Not(HasSubstr("help")));
  // The last four entries are the sandbox page and the completions, in the fixed order bash, zsh,
  // fish.
  EXPECT_THAT(std::vector<std::string>(paths.end() - 4, paths.end()),
              ElementsAre("man/man1/sorvo-sandbox.1", "bash-completion/completions/sorvo",
                          "zsh/vendor-completions/_sorvo", "fish/vendor_completions.d/sorvo.fish"));
}

}  // namespace
}  // namespace sorvo::docs
