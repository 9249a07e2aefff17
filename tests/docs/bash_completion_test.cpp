// The bash completion run in bash itself, with and without bash-completion
// loaded, by calling _sorvo the way readline does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "service.hpp"
#include "staged.hpp"

namespace sorvo::docs::testing {
namespace {

using ::testing::UnorderedElementsAreArray;

// $1: the completion file, $2: the command line up to the cursor, then the
// words as bash splits them (the last one is being completed).
constexpr const char* kDriver = R"(
[[ -n $WITH_BASH_COMPLETION ]] && source /usr/share/bash-completion/bash_completion
source "$1" || exit 10
[[ $(complete -p sorvo) == "complete -F _sorvo sorvo" ]] || exit 11
if [[ -n $WITH_BASH_COMPLETION ]]; then
    declare -F _init_completion >/dev/null || exit 12
fi
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
_sorvo
printf '%s\n' "${COMPREPLY[@]}"
)";

// One completion request: `line` becomes COMP_LINE, `words` become COMP_WORDS with the last one
// under the cursor, and `expected` is compared without regard to order. The driver does not split
// `line` itself, so the two must be kept in step by hand.
struct BashCase {
  std::string line;
  std::vector<std::string> words;
  std::vector<std::string> expected;
};

// "--help" and "--version" stay out of this list: the cases add them, since "--version" is
// expected after "sorvo --" but not after a command.
const std::vector<std::string> kGlobals{"--json", "--quiet", "--project", "--api-base"};

// Takes `a` by value, so appending to it leaves kGlobals unchanged. Duplicates are kept, and the
// matcher would then demand the candidate twice.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The parameter says whether the driver loads bash-completion before the completion file.
class BashCompletion : public ::testing::TestWithParam<bool> {};

TEST_P(BashCompletion, OffersWhatTheCommandLineAccepts) {
  auto dir = workDirectory("sorvo-docs-bash-");
  ASSERT_TRUE(dir.ok());

  // workDirectory() puts notes.md in the directory bash runs in, so it is the one file name to
  // offer.
  const std::vector<std::string> file{"notes.md"};
  const BashCase cases[] = {
      {"sorvo sp", {"sorvo", "sp"}, {"spec"}},
      {"sorvo ",
       {"sorvo", ""},
       {"auth", "workspace", "project", "spec", "request", "capture", "source", "help", "h"}},
      {"sorvo spec ",
       {"sorvo", "spec", ""},
       {"list", "info", "view", "download", "lock", "help", "h"}},
      {"sorvo spec list --", {"sorvo", "spec", "list", "--"}, plus({"--help"}, kGlobals)},
      {"sorvo --", {"sorvo", "--"}, plus(kGlobals, {"--help", "--version"})},
      {"sorvo capture create --",
       {"sorvo", "capture", "create", "--"},
       plus({"--message", "--file", "--origin", "--tag", "--help"}, kGlobals)},
      // A value-taking option's value: never a subcommand.
      {"sorvo --project ", {"sorvo", "--project", ""}, {}},
      {"sorvo --project prj sp", {"sorvo", "--project", "prj", "sp"}, {"spec"}},
      {"sorvo capture create --tag ", {"sorvo", "capture", "create", "--tag", ""}, {}},
      // File options: file names, also after "=".
      {"sorvo spec download x -o ", {"sorvo", "spec", "download", "x", "-o", ""}, file},
      {"sorvo request draft x --file n", {"sorvo", "request", "draft", "x", "--file", "n"}, file},
      {"sorvo capture create --file=", {"sorvo", "capture", "create", "--file", "="}, file},
      {"sorvo capture create -f=no", {"sorvo", "capture", "create", "-f", "=", "no"}, file},
      // An argument, then nothing to offer but options.
      {"sorvo spec view ", {"sorvo", "spec", "view", ""}, {}},
      {"sorvo help ",
       {"sorvo", "help", ""},
       {"auth", "workspace", "project", "spec", "request", "capture", "source"}},
      {"sorvo -- sp", {"sorvo", "--", "sp"}, {"spec"}},
  };
  const std::string script = stagedPath("bash-completion/completions/sorvo");
  for (const BashCase& c : cases) {
    SCOPED_TRACE(c.line);
    // With -c, the argument after the script is $0. The extra "bash" fills that place, so the
    // completion file is $1 and the line $2, as the driver reads them.
    std::vector<std::string> args{"--norc", "--noprofile", "-c", kDriver, "bash", script, c.line};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::vector<std::pair<std::string, std::string>> env;
    // The variable is left out for a plain run, because the driver tests whether it is non-empty.
    if (GetParam()) env.emplace_back("WITH_BASH_COMPLETION", "1");
    const support::ProcessResult run = runTool("bash", args, env, dir->path());
    // Status 10, 11 or 12 names the setup step that failed in the driver. Otherwise the status is
    // that of the final printf, so a failing _sorvo shows only through its messages or candidates.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // With an empty COMPREPLY, printf still writes one newline. outputLines() drops that blank
    // line, so an empty `expected` matches.
    EXPECT_THAT(outputLines(run.out), UnorderedElementsAreArray(c.expected));
  }
}

// The words of `line` as readline splits it for completion: at blanks,
// with "=" and ":" words of their own.
std::vector<std::string> readlineWords(const std::string& line) {
  // The list starts with one empty word and its last element is the one being filled. "sorvo
  // --file=n" gives "sorvo", "--file", "=", "n".
  std::vector<std::string> words{""};
  for (const char c : line) {
    if (c == ' ') {
      // A blank opens a new word only if the current one has text, so several blanks count as one,
      // and a trailing blank leaves an empty word to complete.
      if (!words.back().empty()) words.emplace_back();
    } else if (c == '=' || c == ':') {
      // An empty current word is reused for the separator: "a =b" gives "a", "=", "b" with no
      // empty word between.
      if (!words.back().empty()) words.emplace_back();
      words.back() = std::string(1, c);
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  return words;
}

support::ProcessResult completeInBash(const std::string& line, bool withBashCompletion,
                                      std::map<std::string, std::string> env,
                                      const std::string& cwd = "") {
  std::vector<std::string> args{"--norc", "--noprofile",
                                "-c",     kDriver,
                                "bash",   stagedPath("bash-completion/completions/sorvo"),
                                line};
  for (const std::string& word : readlineWords(line)) args.push_back(word);
  if (withBashCompletion) env["WITH_BASH_COMPLETION"] = "1";
  return runTool("bash", args, {env.begin(), env.end()}, cwd);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBashCompletion, BashCompletion, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "WithBashCompletion" : "Plain";
                         });

class BashIdentifiers : public ::testing::TestWithParam<bool> {
 protected:
  // Started once for the suite; a failure to start fails each test (a
  // fatal failure here would only skip them).
  static void SetUpTestSuite() {
    auto started = CompletionService::start();
    if (started.ok()) {
      // On success the suite owns the service until TearDownTestSuite(); on failure the pointer
      // stays null and the message is kept for SetUp().
      s_service = std::move(*started);
    } else {
      s_failure = started.error().message();
    }
  }
  static void TearDownTestSuite() { s_service.reset(); }
  // A fatal failure here keeps the test body from running, so the body may dereference s_service.
  void SetUp() override { ASSERT_TRUE(s_service) << s_failure; }

  static std::unique_ptr<CompletionService> s_service;
  static std::string s_failure;
};

std::unique_ptr<CompletionService> BashIdentifiers::s_service;
std::string BashIdentifiers::s_failure;

TEST_P(BashIdentifiers, OffersTheListedIdentifiers) {
  for (const IdentifierCase& c : identifierCases(*s_service)) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> ids;
    // The names are left out: bash is expected to offer the bare identifiers.
    for (const auto& [id, name] : c.expected) ids.push_back(id);
    const auto started = std::chrono::steady_clock::now();
    const support::ProcessResult run =
        completeInBash(c.line, GetParam(), environmentOf(*s_service, c));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(outputLines(run.out), UnorderedElementsAreArray(ids));
    // A service that never answers is given up after about two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

// What the service sends is offered quoted, never expanded by the shell: a
// sorvo on PATH that lists such identifiers.
TEST_P(BashCompletion, QuotesWhatTheServiceSends) {
  auto dir = workDirectory("sorvo-docs-bash-");
  ASSERT_TRUE(dir.ok());
  const std::string fake = dir->path() + "/sorvo";
  // The inner single quotes make sh print the `$(...)` text literally. The temporary stream closes
  // at the end of the statement, so the script is complete before it is run.
  std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' 'a b' '$(touch expanded)' '*' plain\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  // The directory comes first on PATH, so `sorvo` resolves to the script. It is also the working
  // directory, so an expanded `touch expanded` would leave its file where the last check looks.
  const support::ProcessResult run = completeInBash(
      "sorvo spec view ", GetParam(), {{"PATH", dir->path() + ":/usr/bin:/bin"}}, dir->path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(outputLines(run.out),
              UnorderedElementsAreArray({"a\\ b", "\\$\\(touch\\ expanded\\)", "\\*", "plain"}));
  EXPECT_FALSE(std::filesystem::exists(dir->path() + "/expanded"));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBashCompletion, BashIdentifiers, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "WithBashCompletion" : "Plain";
                         });

}  // namespace
}  // namespace sorvo::docs::testing
