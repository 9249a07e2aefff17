// The zsh completion loaded by compinit from fpath, and driven in an
// interactive zsh on a pseudo-terminal, with compadd reporting its matches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "staged.hpp"

namespace sorvo::docs::testing {
namespace {

using ::testing::UnorderedElementsAreArray;

const std::string kCompletionDir = "zsh/vendor-completions";

TEST(ZshCompletion, CompinitFindsItOnFpath) {
  const std::string script = "fpath=(" + stagedPath(kCompletionDir) +
                             " $fpath); autoload -Uz compinit; compinit -u -D; "
                             "(( $+_comps[sorvo] )) && [[ $_comps[sorvo] == _sorvo ]]";
  const support::ProcessResult run = runTool("zsh", {"-f", "-c", script});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// $1: the completion directory, then the command lines to complete, all
// in one shell so that compinit runs once. For each line prints "case" and
// the matches: compadd is wrapped to print each on a line of its own after
// "match:". A line is typed only once the prompt shows that zle reads the
// terminal (before, the terminal itself would take the ^U); input lines are
// typed whole (zle takes its time over a line typed in parts); the markers
// are typed in parts so that their echo cannot end a read; and no list is
// shown that could stop to ask.
constexpr const char* kDriver = R"(
zmodload zsh/zpty || exit 10
zpty z zsh -f -i
zpty -w z "PS1='<''ready''> '; unsetopt auto_list; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi; local -a found; builtin compadd -A found "$@"; print -rl -- "" "match:"${^found}; builtin compadd "$@"; }'
zpty -w z 'bindkey "^I" complete-word; print STA""RT'
zpty -r z ignored '*START*' || exit 11
zpty -r z ignored '*<ready>*' || exit 11
for line in "${@[2,-1]}"; do
  zpty -w -n z "$line"$'\t'$'\C-u'
  zpty -w z 'print E""ND'
  zpty -r z output '*END*' || exit 12
  zpty -r z ignored '*<ready>*' || exit 12
  print -r -- case
  print -r -- ${(F)${(M)${(f)${output//$'\r'/}}:#match:*}#match:}
done
zpty -d z
)";

// The matches for each of `lines`, in order.
std::vector<std::vector<std::string>> complete(const std::vector<std::string>& lines,
                                               const std::string& cwd) {
  std::vector<std::string> args{"-f", "-c", kDriver, "zsh", stagedPath(kCompletionDir)};
  args.insert(args.end(), lines.begin(), lines.end());
  const support::ProcessResult run = runTool("zsh", args, {}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.timedOut);
  std::vector<std::vector<std::string>> matches;
  for (const std::string& line : outputLines(run.out)) {
    if (line == "case") {
      matches.emplace_back();
    } else if (!matches.empty()) {
      matches.back().push_back(line);
    }
  }
  EXPECT_EQ(matches.size(), lines.size());
  matches.resize(lines.size());
  return matches;
}

TEST(ZshCompletion, OffersWhatTheCommandLineAccepts) {
  auto dir = workDirectory("sorvo-docs-zsh-");
  ASSERT_TRUE(dir.ok());
  const std::vector<CompletionCase>& cases = sharedCompletionCases();
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  const auto matches = complete(lines, dir->path());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_THAT(matches[i], UnorderedElementsAreArray(cases[i].expected)) << lines[i];
  }
}

}  // namespace
}  // namespace sorvo::docs::testing
