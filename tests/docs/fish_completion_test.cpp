// The fish completions checked by fish itself and asked with complete -C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "service.hpp"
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

// The candidates fish offers for `line`, each with its description after a
// tab when it has one.
std::vector<std::string> described(const std::string& line, const std::string& cwd,
                                   const std::map<std::string, std::string>& env = {}) {
  const support::ProcessResult run =
      runTool("fish",
              {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
               stagedPath(kCompletionFile), line},
              {env.begin(), env.end()}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return outputLines(run.out);
}

// The candidates fish offers for `line`, without their descriptions.
std::vector<std::string> complete(const std::string& line, const std::string& cwd) {
  std::vector<std::string> words;
  for (const std::string& candidate : described(line, cwd)) {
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

TEST(FishCompletion, OffersTheListedIdentifiersWithTheirNames) {
  auto service = CompletionService::start();
  ASSERT_TRUE(service.ok()) << service.error().message();
  auto dir = workDirectory("sorvo-docs-fish-");
  ASSERT_TRUE(dir.ok());
  for (const IdentifierCase& c : identifierCases(**service)) {
    SCOPED_TRACE(c.line);
    // fish offers a value typed after "=" as the whole word, option first.
    const std::string lastWord = c.line.substr(c.line.rfind(' ') + 1);
    const std::string before = lastWord.starts_with("--") && lastWord.find('=') != std::string::npos
                                   ? lastWord.substr(0, lastWord.find('=') + 1)
                                   : "";
    std::vector<std::string> expected;
    for (const auto& [id, name] : c.expected) expected.push_back(before + id + "\t" + name);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(described(c.line, dir->path(), environmentOf(**service, c)),
                UnorderedElementsAreArray(expected));
    // A service that never answers is given up after about two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace sorvo::docs::testing
