/*
 * Checks the completion nodes on a small fixture tree, where ids, words and options are compared
 * in order, and on the program's real tree, where the tests pin which commands complete file names
 * and identifiers. nodeOf() picks a node, and wordsOf() and optionsOf() turn its lists into short
 * strings, so that a failed match prints readable text. Each test builds its own tree and keeps it
 * in a local while the nodes are read.
 */
#include "docs/completion_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "commands/root.hpp"
#include "commands/test_env.hpp"
#include "docs/identifier_lists.hpp"
#include "docs/test_tree.hpp"

namespace sorvo::docs {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The result points into nodes, so pass a vector that stays alive, not the temporary of a
// completionNodes() call. An unknown id records a failure and yields an empty node, so the test
// goes on with a valid reference.
const CompletionNode& nodeOf(const std::vector<CompletionNode>& nodes, const std::string& id) {
  for (const CompletionNode& node : nodes) {
    if (node.id == id) return node;
  }
  ADD_FAILURE() << "no node " << id;
  static const CompletionNode kNone;
  return kNone;
}

// Gives "d>tool_disk" for an alias, and "copy>" with nothing after the sign for a word without a
// target.
std::vector<std::string> wordsOf(const std::vector<CompletionWord>& words) {
  std::vector<std::string> out;
  for (const CompletionWord& w : words) out.push_back(w.word + ">" + w.target);
  return out;
}

// Gives "output/o value files" for --output with the short name -o, and plain "help/h" for a
// switch.
std::vector<std::string> optionsOf(const CompletionNode& node) {
  std::vector<std::string> out;
  for (const CompletionOption& o : node.options) {
    std::string flags;
    if (o.takesValue) flags += " value";
    if (o.repeatable) flags += " repeatable";
    if (o.completesFiles) flags += " files";
    out.push_back(o.longName + (o.shortName.empty() ? "" : "/" + o.shortName) + flags);
  }
  return out;
}

// ElementsAre also fixes the order: each help node follows its command directly, and the whole
// subtree of disk comes before ping.
TEST(CompletionModel, EveryCommandAndItsHelpInTreeOrder) {
  const cli::Command root = testing::fixtureTree();
  std::vector<std::string> ids;
  for (const CompletionNode& node : completionNodes(root)) ids.push_back(node.id);
  EXPECT_THAT(ids, ElementsAre("tool", "tool_help", "tool_disk", "tool_disk_help", "tool_disk_copy",
                               "tool_disk_copy_help", "tool_ping", "tool_ping_help"));
}

TEST(CompletionModel, WordsLeadToTheirCommandsByNameAndAlias) {
  const cli::Command root = testing::fixtureTree();
  const auto nodes = completionNodes(root);
  EXPECT_THAT(wordsOf(nodeOf(nodes, "tool").words),
              ElementsAre("disk>tool_disk", "d>tool_disk", "ping>tool_ping", "help>tool_help",
                          "h>tool_help"));
  // A leaf's first argument is its own; help there is taken but not offered.
  const CompletionNode& copy = nodeOf(nodes, "tool_disk_copy");
  EXPECT_TRUE(copy.words.empty());
  EXPECT_THAT(wordsOf(copy.hiddenWords),
              ElementsAre("help>tool_disk_copy_help", "h>tool_disk_copy_help"));
  EXPECT_EQ(copy.argsUsage, "<src>");
  // help names the parent's commands without running them.
  EXPECT_THAT(wordsOf(nodeOf(nodes, "tool_disk_help").words), ElementsAre("copy>", "cp>"));
}

TEST(CompletionModel, OwnOptionsThenTheGlobalOnesFromAbove) {
  const cli::Command root = testing::fixtureTree();
  const auto nodes = completionNodes(root);
  EXPECT_THAT(optionsOf(nodeOf(nodes, "tool_disk_copy")),
              ElementsAre("output/o value files", "label value repeatable", "help/h", "verbose/v",
                          "home value"));
  // At the root --verbose and --home are own options and come before --help; below it they are
  // inherited and come last.
  EXPECT_THAT(optionsOf(nodeOf(nodes, "tool")),
              ElementsAre("verbose/v", "home value", "help/h", "version/V"));
  EXPECT_THAT(optionsOf(nodeOf(nodes, "tool_disk_help")),
              ElementsAre("help/h", "verbose/v", "home value"));
}

TEST(CompletionModel, FileNamesCompleteForThePathOptionsOfTheRealTree) {
  // Only needed to build the tree; no command is run.
  commands::testing::TestEnv unused;
  const cli::Command root = commands::Root(unused.env);
  std::vector<std::string> fileOptions;
  for (const CompletionNode& node : completionNodes(root)) {
    for (const CompletionOption& option : node.options) {
      if (option.completesFiles) fileOptions.push_back(node.commandLine + " --" + option.longName);
    }
  }
  EXPECT_THAT(fileOptions,
              UnorderedElementsAre("sorvo spec download --output", "sorvo request draft --file",
                                   "sorvo capture create --file"));
}

TEST(CompletionModel, IdentifiersCompleteFromTheGroupsListsInTheRealTree) {
  commands::testing::TestEnv unused;
  const cli::Command root = commands::Root(unused.env);
  std::vector<std::string> lists;
  for (const CompletionNode& node : completionNodes(root)) {
    if (node.identifierList.empty()) continue;
    std::string list = node.commandLine + " <";
    for (const std::string& word : node.identifierList) list += " " + word;
    lists.push_back(list);
  }
  EXPECT_THAT(lists,
              UnorderedElementsAre(
                  "sorvo workspace switch < workspace list", "sorvo project switch < project list",
                  "sorvo spec info < spec list", "sorvo spec view < spec list",
                  "sorvo spec download < spec list", "sorvo spec lock < spec list",
                  "sorvo request view < request list", "sorvo request regenerate < request list",
                  "sorvo request draft < request list", "sorvo source index < source list"));
  EXPECT_THAT(passedOnOptions(root), ElementsAre("project", "api-base"));

  // Of the options' values, only --project's are identifiers, everywhere.
  std::set<std::string> valueLists;
  for (const CompletionNode& node : completionNodes(root)) {
    for (const CompletionOption& option : node.options) {
      std::string list = "--" + option.longName;
      for (const std::string& word : option.identifierList) list += " " + word;
      // The set folds the same text from many nodes into one, so a second list for an option's
      // value shows as an extra element.
      if (!option.identifierList.empty()) valueLists.insert(list);
      // Checked per node, as a --project that lost its list in one place would not show in the
      // set.
      if (option.longName == "project") {
        EXPECT_FALSE(option.identifierList.empty()) << node.id;
      }
    }
  }
  EXPECT_THAT(valueLists, ElementsAre("--project project list"));
}

// Only "<kind-id>" or "[kind-id]" names an identifier, and only where the
// group of that name has a list.
TEST(CompletionModel, IdentifierListsNeedAnIdUsageAndAGroupWithAList) {
  cli::Command root = testing::fixtureTree();
  // Appended after the others so that subcommands[0] below is still disk. Its only subcommand is
  // "lists", a near miss of "list".
  root.subcommands.push_back({.name = "disk-list",
                              .usage = "x",
                              .subcommands = {{.name = "lists", .action = testing::noAction}}});
  root.subcommands[0].subcommands.push_back({.name = "list", .action = testing::noAction});
  EXPECT_THAT(identifierList(root, "<disk-id>"), ElementsAre("disk", "list"));
  EXPECT_THAT(identifierList(root, "[disk-id]"), ElementsAre("disk", "list"));
  // Near misses: no "-id", mismatched or missing brackets, an empty kind, the alias d, a leaf, the
  // root's own name, and the group without "list".
  for (const char* usage : {"<disk>", "disk-id", "<disk-id]", "<-id>", "<d-id>", "<ping-id>",
                            "<tool-id>", "<disk-list-id>", "[-]", ""}) {
    EXPECT_THAT(identifierList(root, usage), ::testing::IsEmpty()) << usage;
  }
  EXPECT_THAT(passedOnOptions(root), ElementsAre("home"));
}

}  // namespace
}  // namespace sorvo::docs
