// The zsh completion loaded by compinit from fpath, and driven in an
// interactive zsh on a pseudo-terminal, with compadd reporting its matches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "service.hpp"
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
// "match:", and the texts listed for them (-d) after "display:". A line is typed only once the
// prompt shows that zle reads the terminal (before, the terminal itself would take the ^U); input
// lines are typed whole (zle takes its time over a line typed in parts); the markers are typed in
// parts so that their echo cannot end a read; and no list is shown that could stop to ask.
constexpr const char* kDriver = R"(
zmodload zsh/zpty || exit 10
zpty z zsh -f -i
zpty -w z "PS1='<''ready''> '; unsetopt auto_list; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi; local -a found; builtin compadd -A found "$@"; print -rl -- "" "match:"${^found}; local d=${@[(i)-d]}; (( d < $# )) && print -rl -- "display:"${^${(P)${@[d+1]}}}; builtin compadd "$@"; }'
zpty -w z 'bindkey "^I" complete-word; print STA""RT'
zpty -r z ignored '*START*' || exit 11
zpty -r z ignored '*<ready>*' || exit 11
for line in "${@[2,-1]}"; do
  zpty -w -n z "$line"$'\t'$'\C-u'
  zpty -w z 'print E""ND'
  zpty -r z output '*END*' || exit 12
  zpty -r z ignored '*<ready>*' || exit 12
  print -r -- case
  print -r -- ${(F)${(M)${(f)${output//$'\r'/}}:#(match|display):*}}
done
zpty -d z
)";

struct Completed {
  std::vector<std::string> matches;
  std::vector<std::string> displays;  // what the list shows for them
};

// What zsh offers for each of `lines`, in order.
std::vector<Completed> complete(const std::vector<std::string>& lines, const std::string& cwd,
                                const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> args{"-f", "-c", kDriver, "zsh", stagedPath(kCompletionDir)};
  args.insert(args.end(), lines.begin(), lines.end());
  const support::ProcessResult run = runTool("zsh", args, {env.begin(), env.end()}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.timedOut);
  std::vector<Completed> found;
  for (const std::string& line : outputLines(run.out)) {
    if (line == "case") {
      found.emplace_back();
    } else if (!found.empty() && line.starts_with("match:")) {
      found.back().matches.push_back(line.substr(6));
    } else if (!found.empty() && line.starts_with("display:")) {
      found.back().displays.push_back(line.substr(8));
    }
  }
  EXPECT_EQ(found.size(), lines.size());
  found.resize(lines.size());
  return found;
}

TEST(ZshCompletion, OffersWhatTheCommandLineAccepts) {
  auto dir = workDirectory("sorvo-docs-zsh-");
  ASSERT_TRUE(dir.ok());
  const std::vector<CompletionCase>& cases = sharedCompletionCases();
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  const auto found = complete(lines, dir->path());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_THAT(found[i].matches, UnorderedElementsAreArray(cases[i].expected)) << lines[i];
  }
}

// Each case in a shell of its own, as each has its own environment.
TEST(ZshCompletion, OffersTheListedIdentifiersWithTheirNames) {
  auto service = CompletionService::start();
  ASSERT_TRUE(service.ok()) << service.error().message();
  auto dir = workDirectory("sorvo-docs-zsh-");
  ASSERT_TRUE(dir.ok());
  for (const IdentifierCase& c : identifierCases(**service)) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> ids;
    for (const auto& [id, name] : c.expected) ids.push_back(id);
    const auto started = std::chrono::steady_clock::now();
    const Completed found = complete({c.line}, dir->path(), environmentOf(**service, c)).at(0);
    // After the argument zsh offers the options; the rest are identifiers.
    std::vector<std::string> offered;
    for (const std::string& match : found.matches) {
      if (!match.starts_with("-")) offered.push_back(match);
    }
    EXPECT_THAT(offered, UnorderedElementsAreArray(ids));
    for (const auto& [id, name] : c.expected) {
      const bool shown = std::any_of(
          found.displays.begin(), found.displays.end(), [&](const std::string& display) {
            return display.starts_with(id + " ") && display.ends_with(" " + name);
          });
      EXPECT_TRUE(shown) << id << " is not listed with " << name;
    }
    // A service that never answers is given up after about two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  }
}

}  // namespace
}  // namespace sorvo::docs::testing
