// The bash completion run in bash itself, with and without bash-completion
// loaded, by calling _sorvo the way readline does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

struct BashCase {
  std::string line;
  std::vector<std::string> words;
  std::vector<std::string> expected;
};

const std::vector<std::string> kGlobals{"--json", "--quiet", "--project", "--api-base"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BashCompletion : public ::testing::TestWithParam<bool> {};

TEST_P(BashCompletion, OffersWhatTheCommandLineAccepts) {
  auto dir = workDirectory("sorvo-docs-bash-");
  ASSERT_TRUE(dir.ok());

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
    std::vector<std::string> args{"--norc", "--noprofile", "-c", kDriver, "bash", script, c.line};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::vector<std::pair<std::string, std::string>> env;
    if (GetParam()) env.emplace_back("WITH_BASH_COMPLETION", "1");
    const support::ProcessResult run = runTool("bash", args, env, dir->path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(outputLines(run.out), UnorderedElementsAreArray(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBashCompletion, BashCompletion, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "WithBashCompletion" : "Plain";
                         });

}  // namespace
}  // namespace sorvo::docs::testing
