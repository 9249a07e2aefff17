// The staged manual pages as mandoc and man read them, and the staging
// tree as a whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "build_settings.hpp"
#include "commands/root.hpp"
#include "commands/test_env.hpp"
#include "docs/command_paths.hpp"
#include "docs/generated_files.hpp"
#include "docs/man_page.hpp"
#include "docs/test_tree.hpp"
#include "staged.hpp"
#include "support/secret_process.hpp"

namespace sorvo::docs::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Directory iteration has no defined order, so the paths are sorted to report failures in a stable
// order. A missing directory throws rather than giving an empty list.
std::vector<std::string> stagedPages() {
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(stagedPath("man/man1"))) {
    pages.push_back(entry.path().string());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// -l makes man read the given file instead of searching for a page by name, and MANWIDTH fixes the
// line length so that the output does not depend on a terminal.
support::ProcessResult renderWithMan(const std::string& page, const std::string& width) {
  return runTool("man", {"--warnings", "-l", page}, {{"MANWIDTH", width}});
}

TEST(ManPages, PassMandocLintAndManWithoutAWord) {
  const std::vector<std::string> pages = stagedPages();
  // sorvo(1), a page per group and per command, and sorvo-sandbox(1).
  EXPECT_EQ(pages.size(), 28u);
  // The checks are non-fatal, so one bad page does not hide the others.
  for (const std::string& page : pages) {
    const support::ProcessResult lint = runTool("mandoc", {"-T", "lint", "-W", "warning", page});
    EXPECT_EQ(lint.status, 0) << page;
    // Both streams are joined, so a message on either one fails the page.
    EXPECT_EQ(lint.out + lint.err, "") << page;
    const support::ProcessResult shown = renderWithMan(page, "80");
    EXPECT_EQ(shown.status, 0) << page;
    EXPECT_EQ(shown.err, "") << page;
    EXPECT_FALSE(shown.out.empty()) << page;
  }
}

TEST(ManPages, SorvoPageShowsItsSectionsInOrder) {
  const support::ProcessResult shown = renderWithMan(stagedPath("man/man1/sorvo.1"), "80");
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::vector<std::string> headings;
  for (const std::string& line : outputLines(shown.out)) {
    if (line.front() != ' ' && line.find("(1)") == std::string::npos) headings.push_back(line);
  }
  EXPECT_THAT(headings, ElementsAre("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "GLOBAL OPTIONS",
                                    "ENVIRONMENT", "FILES", "KEYRING", "EXIT STATUS", "EXAMPLES",
                                    "SEE ALSO"));
  for (const char* variable :
       {"SORVO_TOKEN", "SORVO_API_BASE", "SORVO_PROJECT", "SORVO_CONFIG", "XDG_CONFIG_HOME",
        "SORVO_EAST_ASIAN_WIDTH", "SSL_CERT_FILE", "SSL_CERT_DIR", "SORVO_DEBUG"}) {
    EXPECT_THAT(shown.out, HasSubstr("\n       " + std::string(variable) + "\n")) << variable;
  }
  // The failure without a session bus sends the reader to KEYRING: it says
  // how to do without one and how to start one.
  const auto keyring = shown.out.find("\nKEYRING\n");
  ASSERT_NE(keyring, std::string::npos);
  const std::string section =
      shown.out.substr(keyring, shown.out.find("\nEXIT STATUS\n") - keyring);
  for (const char* text : {"SORVO_TOKEN", "dbus-run-session -- bash",
                           "gnome-keyring-daemon --unlock --components=secrets"}) {
    EXPECT_THAT(section, HasSubstr(text)) << text;
  }
}

// groff may print a plain "-" as a hyphen and "'" as a closing quote in a
// UTF-8 locale; texts from the tree must come out as the program prints them.
TEST(ManPages, TreeTextsPrintCharacterForCharacter) {
  cli::Command root = testing::fixtureTree();
  // The path points into `root`, which must stay alive and unchanged until manPage() has used it.
  const cli::Path path{&root, &root.subcommands[0], &root.subcommands[0].subcommands[0]};
  auto dir = support::TempDir::create("sorvo-docs-page-");
  ASSERT_TRUE(dir.ok());
  const std::string file = dir->path() + "/tool-disk-copy.1";
  std::ofstream(file) << manPage(path, {"1.2.3", "2026-01-02", ""});

  // 200 columns keep each text on one line; a wrapped one would not be found as a substring.
  const support::ProcessResult shown = renderWithMan(file, "200");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  // The texts hold characters that roff treats specially: a leading dot, hyphens, a backslash and
  // an apostrophe.
  for (const char* text : {"tool-disk-copy - .dot-led usage", "tool disk copy [options] <src>",
                           "--output string, -o string", "target path (C:\\ too)",
                           "--label string [ --label string ]", "it's a label: repeatable"}) {
    EXPECT_THAT(shown.out, HasSubstr(text));
  }
}

TEST(StagingTree, HoldsExactlyTheGeneratedFiles) {
  // Declared before `root` so that it outlives the command tree built with its environment.
  commands::testing::TestEnv unused;
  const cli::Command root = commands::Root(unused.env);
  std::vector<std::string> expected;
  // Just the paths are compared, so differing file contents do not fail this test.
  for (const GeneratedFile& file : generatedFiles(root, {build::kVersion, "", ""})) {
    expected.push_back(file.path);
  }
  // Only the directories the generator writes: others may stage more.
  std::vector<std::string> staged;
  for (const char* top : {"man", "bash-completion", "zsh", "fish"}) {
    for (const auto& entry : fs::recursive_directory_iterator(stagedPath(top))) {
      if (entry.is_regular_file())
        staged.push_back(fs::relative(entry.path(), stagingDir()).string());
    }
  }
  // Both lists are sorted because equality of vectors depends on order; a missing, extra or
  // repeated path fails.
  std::sort(expected.begin(), expected.end());
  std::sort(staged.begin(), staged.end());
  EXPECT_EQ(staged, expected);
}

}  // namespace
}  // namespace sorvo::docs::testing
