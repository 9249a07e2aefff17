// The workspace commands run in-process on a test environment.
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "cli/run.hpp"
#include "commands/root.hpp"
#include "commands/test_env.hpp"

namespace sorvo::commands {
namespace {

using testing::TestEnv;

// The arguments come by value because the program name is put in front of them, so a test lists
// just what follows "sorvo". The two help streams are local and dropped on return; tests look at
// t.out and t.err instead.
errors::Status runSorvo(TestEnv& t, std::vector<std::string> args) {
  const cli::Command root = Root(t.env);
  std::ostringstream helpOut, helpErr;
  cancel::Context ctx;
  args.insert(args.begin(), "sorvo");
  return cli::run(root, ctx, args, {helpOut, helpErr});
}

using Sets = std::vector<std::pair<std::string, std::string>>;

TEST(WorkspaceSwitch, StoresTheIdentifierAndSaysSoUnlessQuiet) {
  struct Case {
    std::vector<std::string> args;
    Sets sets;
    std::string out;
  };
  const Case cases[] = {
      {{"workspace", "switch", "W1"}, {{"context.workspace_id", "W1"}}, "Workspace set to W1\n"},
      {{"-q", "workspace", "switch", "W 2"}, {{"context.workspace_id", "W 2"}}, ""},
      {{"workspace", "switch", "W3", "--quiet"}, {{"context.workspace_id", "W3"}}, ""},
      // An empty identifier changes nothing and says nothing.
      {{"workspace", "switch", ""}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A fresh environment for each case keeps configSets free of earlier writes, so comparing the
    // whole list also catches a second, unwanted write.
    TestEnv t;
    const errors::Status st = runSorvo(t, c.args);
    ASSERT_TRUE(st.ok()) << st.error().message();
    EXPECT_EQ(t.configSets, c.sets);
    EXPECT_EQ(t.out.text, c.out);
    EXPECT_EQ(t.err.text, "");
  }
}

TEST(WorkspaceSwitch, FailuresOfTheFileAreReturnedAndNothingIsPrinted) {
  TestEnv t;
  const errors::Error denied = errors::fromErrno(EACCES, "open /c/config.toml");
  // This setter stores nothing and returns the prepared error; it captures by reference, so
  // `denied` has to outlive the run.
  t.env.config.set = [&](const std::string&, const std::string&) -> errors::Status {
    return denied;
  };
  const errors::Status st = runSorvo(t, {"workspace", "switch", "W1"});
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().sameAs(denied));
  EXPECT_EQ(t.out.text, "");

  TestEnv two;
  const errors::Status usage = runSorvo(two, {"workspace", "switch", "W1", "W2"});
  ASSERT_FALSE(usage.ok());
  EXPECT_EQ(usage.error().message(), "usage: sorvo workspace switch [workspace-id]");
  // This environment keeps its own setter, so an empty list shows that the surplus argument was
  // refused before anything was stored.
  EXPECT_TRUE(two.configSets.empty());
}

TEST(WorkspaceSwitch, AClosedStandardOutputDoesNotUndoTheSwitch) {
  // Only the table and JSON output report a failed write.
  TestEnv t;
  t.out.failure = errors::fromErrno(EPIPE, "write /dev/stdout");
  const errors::Status st = runSorvo(t, {"workspace", "switch", "W1"});
  EXPECT_TRUE(st.ok());
  // The outer parentheses stop the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(t.configSets, (Sets{{"context.workspace_id", "W1"}}));
}

}  // namespace
}  // namespace sorvo::commands
