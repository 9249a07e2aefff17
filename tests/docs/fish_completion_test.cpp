// The fish completions checked by fish itself and asked with complete -C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "staged.hpp"

namespace sorvo::docs::testing {
namespace {

using ::testing::UnorderedElementsAreArray;

const std::string kCompletionFile = "fish/vendor_completions.d/sorvo.fish";

TEST(FishCompletion, ParsesCleanly) {
  const support::ProcessResult run = runTool("fish", {"-n", stagedPath(kCompletionFile)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// The candidates fish offers for `line`, without their descriptions.
std::vector<std::string> complete(const std::string& line, const std::string& cwd) {
  const support::ProcessResult run =
      runTool("fish",
              {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
               stagedPath(kCompletionFile), line},
              {}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> words;
  for (const std::string& candidate : outputLines(run.out)) {
    words.push_back(candidate.substr(0, candidate.find('\t')));
  }
  return words;
}

TEST(FishCompletion, OffersWhatTheCommandLineAccepts) {
  auto dir = workDirectory("sorvo-docs-fish-");
  ASSERT_TRUE(dir.ok());
  std::vector<CompletionCase> cases = sharedCompletionCases();
  cases.insert(
      cases.end(),
      {
          {"sorvo --", {"--help", "--json", "--quiet", "--project", "--api-base", "--version"}},
          {"sorvo capture create --tag ", {}},
          {"sorvo request draft x --file=", {"--file=notes.md"}},
          {"sorvo spec view ", {}},
      });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_THAT(complete(c.line, dir->path()), UnorderedElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace sorvo::docs::testing
