/*
 * Pins the rendered help screens character by character, then checks that building the tree resets
 * the shared global options and that parsing fills them again. The screen tests build a tree with
 * a fixed version, walk from the root to the command under test and compare the whole text, so
 * rewording a usage string or adding an option calls for an edit here. The last test goes through
 * cli::run, since its subject is what parsing leaves in globalOptions. Root clears that shared
 * object, so the tree has to be built before anything is parsed or checked.
 */
#include "commands/root.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/help.hpp"
#include "cli/run.hpp"
#include "commands/test_env.hpp"

namespace sorvo::commands {
namespace {

// The help screen of the command at `names` below the root.
std::string helpOf(const cli::Command& root, std::vector<std::string> names,
                   cli::HelpForm form = cli::HelpForm::Full) {
  // The path holds pointers into the tree, so the tree must stay alive until helpText has returned
  // its string; the temporary that callers pass lasts that long. With names {"capture", "create"}
  // the path becomes root, capture, create, and with no names it is the root alone. Each name is
  // looked up below the command found before it, and that result is dereferenced on the next
  // round, so the names must exist and run from the outside in.
  cli::Path path{&root};
  for (const auto& name : names) path.push_back(cli::findSubcommand(*path.back(), name));
  return cli::helpText(path, form);
}

// Sets the version itself because Root leaves that to its caller. The environment is static since
// the returned tree keeps actions bound to it after this function has ended.
cli::Command versioned() {
  // Help screens run no action: the environment is never reached.
  static testing::TestEnv unused;
  cli::Command root = Root(unused.env);
  root.version = "0.4.0";
  return root;
}

// Descriptions start two columns after the longest entry of their section: "--api-base string" has
// 17 characters, so the texts below it and above it begin 19 columns after the indent. A longer
// option name would shift the whole section.
TEST(HelpScreens, Root) {
  EXPECT_EQ(helpOf(versioned(), {}),
            "NAME:\n"
            "   sorvo - Sorvo from the command line\n"
            "\n"
            "USAGE:\n"
            "   sorvo [global options] [command [command options]]\n"
            "\n"
            "VERSION:\n"
            "   0.4.0\n"
            "\n"
            "COMMANDS:\n"
            "   auth       Authenticate with Sorvo\n"
            "   workspace  Manage workspace context\n"
            "   project    Manage project context\n"
            "   spec       Work with specs\n"
            "   request    Work with feedback requests\n"
            "   capture    Feed raw feedback into Sorvo\n"
            "   source     Manage data sources\n"
            "   help, h    Shows a list of commands or help for one command\n"
            "\n"
            "GLOBAL OPTIONS:\n"
            "   --json             output raw API JSON\n"
            "   --quiet, -q        only output essential results\n"
            "   --project string   override the current project context\n"
            "   --api-base string  override the API base URL\n"
            "   --help, -h         show help\n"
            "   --version, -V      print the version\n");
}

// A group's screen ends with its own options and has no GLOBAL OPTIONS section, unlike the full
// screen of a leaf.
TEST(HelpScreens, Group) {
  EXPECT_EQ(helpOf(versioned(), {"spec"}),
            "NAME:\n"
            "   sorvo spec - Work with specs\n"
            "\n"
            "USAGE:\n"
            "   sorvo spec [command [command options]]\n"
            "\n"
            "COMMANDS:\n"
            "   list      List specs in the current project\n"
            "   info      Print a spec's metadata (without its markdown content)\n"
            "   view      Print a spec's markdown content\n"
            "   download  Write a spec's markdown content to a local file\n"
            "   lock      Lock a spec to prevent further edits\n"
            "\n"
            "OPTIONS:\n"
            "   --help, -h  show help\n");
}

// The repeatable option is spelled twice, the second time in brackets, and at 29 characters it
// sets the column for its section. --help stands under OPTIONS here, so the global list leaves it
// out, along with --version.
TEST(HelpScreens, LeafWithRepeatableOption) {
  EXPECT_EQ(helpOf(versioned(), {"capture", "create"}),
            "NAME:\n"
            "   sorvo capture create - Create a capture from a message, file, or stdin\n"
            "\n"
            "USAGE:\n"
            "   sorvo capture create [options] [-]\n"
            "\n"
            "OPTIONS:\n"
            "   --message string, -m string    feedback text\n"
            "   --file string, -f string       read feedback from a file\n"
            "   --origin string                origin id\n"
            "   --tag string [ --tag string ]  tag name (repeatable)\n"
            "   --help, -h                     show help\n"
            "\n"
            "GLOBAL OPTIONS:\n"
            "   --json             output raw API JSON\n"
            "   --quiet, -q        only output essential results\n"
            "   --project string   override the current project context\n"
            "   --api-base string  override the API base URL\n");
}

// The short form differs from a leaf's full screen in two places: the usage line lacks [options],
// and the global options are dropped.
TEST(HelpScreens, MissingRequiredOptionForm) {
  EXPECT_EQ(helpOf(versioned(), {"request", "draft"}, cli::HelpForm::Short),
            "NAME:\n"
            "   sorvo request draft - Answer solution paths and trigger spec generation\n"
            "\n"
            "USAGE:\n"
            "   sorvo request draft <request-id>\n"
            "\n"
            "OPTIONS:\n"
            "   --file string, -f string  answers JSON file (use '-' for stdin)\n"
            "   --help, -h                show help\n");
}

TEST(HelpScreens, HelpCommandItself) {
  EXPECT_EQ(helpOf(versioned(), {"help"}),
            "NAME:\n"
            "   sorvo help - Shows a list of commands or help for one command\n"
            "\n"
            "USAGE:\n"
            "   sorvo help [options] [command]\n"
            "\n"
            "OPTIONS:\n"
            "   --help, -h  show help\n"
            "\n"
            "GLOBAL OPTIONS:\n"
            "   --json             output raw API JSON\n"
            "   --quiet, -q        only output essential results\n"
            "   --project string   override the current project context\n"
            "   --api-base string  override the API base URL\n");
}

TEST(Root, ClearsAndFillsGlobalOptions) {
  // Starts from values unlike the defaults; otherwise the four checks after Root would pass even
  // if it cleared nothing.
  globalOptions = {.JSON = true, .Quiet = true, .Project = "old", .APIBase = "old"};
  testing::TestEnv t;
  const cli::Command root = Root(t.env);
  EXPECT_FALSE(globalOptions.JSON);
  EXPECT_FALSE(globalOptions.Quiet);
  EXPECT_EQ(globalOptions.Project, "");
  EXPECT_EQ(globalOptions.APIBase, "");

  // The arguments below mix positions and spellings: --api-base comes before the group, -q and
  // --project=P1 between group and leaf, --json and --project P2 after the leaf. Global options
  // must be accepted in all three places.
  std::ostringstream out, err;
  cancel::Context ctx;
  // --help keeps the leaf's action from running; the options are read first.
  const errors::Status st = cli::run(root, ctx,
                                     {"sorvo", "--api-base", "http://127.0.0.1:1", "spec", "-q",
                                      "--project=P1", "list", "--json", "--project", "P2", "-h"},
                                     {out, err});
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(globalOptions.JSON);
  EXPECT_TRUE(globalOptions.Quiet);
  // --project was given twice, as P1 and then as P2; the later value wins.
  EXPECT_EQ(globalOptions.Project, "P2");
  EXPECT_EQ(globalOptions.APIBase, "http://127.0.0.1:1");
}

}  // namespace
}  // namespace sorvo::commands
