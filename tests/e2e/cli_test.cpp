// What the command line answers by itself, run against the built binary:
// help, the version line, usage errors, unknown commands, missing options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.hpp"

namespace sorvo {
namespace {

using Strings = std::vector<std::string>;

// The environment given here holds just PATH and a HOME that does not exist, so the expected
// answers cannot lean on a user's configuration or sign-in.
support::ProcessResult runSorvo(const Strings& args) {
  const char* binary = std::getenv("SORVO_BINARY");
  // EXPECT_NE records the failure and carries on, so the fallback below is still needed: building
  // a std::string from a null pointer would be undefined behaviour.
  EXPECT_NE(binary, nullptr) << "SORVO_BINARY is not set";
  return support::runProgram({
      .program = binary ? binary : "sorvo",
      .args = args,
      .env = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}},
  });
}

// Builds the fixed beginning of a help screen and stops right after the USAGE heading, so a test
// can append the usage line when it matters, as the two draft cases do with kDraftHelp. For "sorvo
// spec" the second line is "   sorvo spec - Work with specs".
std::string nameLine(const std::string& path, const std::string& usage) {
  return "NAME:\n   " + path + " - " + usage + "\n\nUSAGE:\n";
}

const std::string kRootHelp = nameLine("sorvo", "Sorvo from the command line");
const std::string kSpecHelp = nameLine("sorvo spec", "Work with specs");
const std::string kListHelp = nameLine("sorvo spec list", "List specs in the current project");
const std::string kViewHelp = nameLine("sorvo spec view", "Print a spec's markdown content");
const std::string kDownloadHelp =
    nameLine("sorvo spec download", "Write a spec's markdown content to a local file");
const std::string kHelpHelp =
    nameLine("sorvo help", "Shows a list of commands or help for one command");
const std::string kDraftHelp =
    nameLine("sorvo request draft", "Answer solution paths and trigger spec generation");

// A rejected flag is reported twice on standard error, with a blank line between, while the help
// of the command goes to standard output. The cases that use this therefore expect both a help
// head and this text.
std::string usageError(const std::string& message) {
  return "Incorrect Usage: " + message + "\n\nsorvo: " + message + "\n";
}

struct Case {
  Strings args;
  std::string outHead;  // stdout starts with this; empty: stdout is empty
  std::string err;      // the whole of stderr
  int status;
};

TEST(CommandLine, AnswersBeforeAnyAction) {
  // The rows pin down which word is taken as the topic. "help spec list" answers for spec, its
  // first word, while "spec help list" answers for list. An unknown topic after --help gives
  // status 1 and a "sorvo: " prefix; an unknown command, or an unknown word after help, gives 3
  // without the prefix. "-qV" is refused as one flag instead of being split, and "-V=false"
  // switches the version off so that -h is answered.
  const Case cases[] = {
      {{}, kRootHelp, "", 0},
      {{"spec"}, kSpecHelp, "", 0},
      {{"spec", "list", "-h"}, kListHelp, "", 0},
      {{"spec", "--help", "list"}, kListHelp, "", 0},
      {{"--help", "spec"}, kSpecHelp, "", 0},
      {{"--help", "specs"}, "", "sorvo: No help topic for 'specs'\n", 1},
      {{"spec", "view", "x", "--help"}, "", "sorvo: No help topic for 'x'\n", 1},
      {{"help"}, kRootHelp, "", 0},
      {{"h", "spec"}, kSpecHelp, "", 0},
      {{"help", "spec", "list"}, kSpecHelp, "", 0},
      {{"spec", "help"}, kSpecHelp, "", 0},
      {{"spec", "help", "list"}, kListHelp, "", 0},
      {{"spec", "list", "help"}, kListHelp, "", 0},
      {{"spec", "view", "help"}, kViewHelp, "", 0},
      {{"spec", "view", "--", "help"}, kViewHelp, "", 0},
      {{"help", "help"}, kHelpHelp, "", 0},
      {{"help", "-h"}, kHelpHelp, "", 0},
      {{"-V"}, "sorvo version 0.4.0\n", "", 0},
      {{"--version"}, "sorvo version 0.4.0\n", "", 0},
      {{"-V", "spec", "list"}, "sorvo version 0.4.0\n", "", 0},
      {{"--json", "-V=false", "-h"}, kRootHelp, "", 0},
      {{"specs"}, "", "No help topic for 'specs'\n", 3},
      {{"auth", "specs"}, "", "No help topic for 'specs'\n", 3},
      {{"spec", "show"}, "", "No help topic for 'show'\n", 3},
      {{"help", "specs"}, "", "No help topic for 'specs'\n", 3},
      {{"spec", "help", "show"}, "", "No help topic for 'show'\n", 3},
      {{"spec", "list", "--version"},
       kListHelp,
       usageError("flag provided but not defined: -version"),
       1},
      {{"spec", "list", "-V"}, kListHelp, usageError("flag provided but not defined: -V"), 1},
      {{"-qV"}, kRootHelp, usageError("flag provided but not defined: -qV"), 1},
      {{"spec", "list", "--output"},
       kListHelp,
       usageError("flag provided but not defined: -output"),
       1},
      {{"spec", "list", "--output=x"},
       kListHelp,
       usageError("flag provided but not defined: -output"),
       1},
      {{"spec", "download", "x", "-o"}, kDownloadHelp, usageError("flag needs an argument: -o"), 1},
      {{"spec", "list", "--json=maybe"},
       kListHelp,
       usageError("invalid value \"maybe\" for flag -json: parse error"),
       1},
      {{"request", "draft", "r1"},
       kDraftHelp + "   sorvo request draft <request-id>\n\nOPTIONS:\n",
       "sorvo: Required flag \"file\" not set\n",
       1},
      {{"request", "draft", "--help"},
       kDraftHelp + "   sorvo request draft [options] <request-id>\n",
       "",
       0},
      {{"request", "draft", "r1", "--help"}, "", "sorvo: No help topic for 'r1'\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sorvo " + testing::PrintToString(c.args));
    const support::ProcessResult r = runSorvo(c.args);
    // An empty head needs its own branch because every string starts with the empty string:
    // StartsWith would accept any output where none is expected.
    if (c.outHead.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_THAT(r.out, testing::StartsWith(c.outHead));
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// Checks the tails of two screens, which the table above cannot see because it compares just the
// beginning of standard output.
TEST(CommandLine, HelpScreensEndCleanly) {
  // A full help ends with one newline; the missing-option form has no
  // GLOBAL OPTIONS section.
  const support::ProcessResult full = runSorvo({"spec", "list", "-h"});
  EXPECT_THAT(full.out, testing::EndsWith("override the API base URL\n"));
  // The required --file is left out on purpose, which makes the binary print the shorter form of
  // the help together with its error.
  const support::ProcessResult brief = runSorvo({"request", "draft", "r1"});
  // The help flag must be the very last line here, so a section printed after OPTIONS, or an extra
  // blank line, fails the match.
  EXPECT_THAT(brief.out, testing::EndsWith("   --help, -h                show help\n"));
  EXPECT_THAT(brief.out, testing::Not(testing::HasSubstr("GLOBAL OPTIONS")));
}

}  // namespace
}  // namespace sorvo
