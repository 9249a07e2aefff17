/*
 * Runs a small command tree through cli::run with string streams in place of the terminal. Fixture
 * owns the tree, the storage its global options fill and a recording action; the tests give it
 * words, then look at the returned status, the captured text, the call count or the recorded
 * Parsed. They cover actions that run, global options at different levels, answers that never
 * reach an action, and a usage error.
 */
#include "cli/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace sorvo::cli {
namespace {

using Strings = std::vector<std::string>;

// A small tree: app [--json --project] > grp > leaf <id> [-o --tag], need -f (required).
struct Fixture {
  // Filled through boolTarget and textTarget, so json and project show what the runner stored,
  // apart from what the action saw.
  bool json = false;
  std::string project;
  int calls = 0;
  Parsed seen;
  Command root;

  Fixture() {
    // The action captures `this`, and root keeps the addresses of json and project, so a Fixture
    // must stay where it was built: a copy would go on writing to the first one.
    Action record = [this](const cancel::Context&, const Parsed& p) {
      ++calls;
      seen = p;
      return errors::Status{};
    };
    root = Command{
        .name = "app",
        .usage = "An app",
        .options = {{.name = "json", .usage = "j", .global = true, .boolTarget = &json},
                    {.name = "project",
                     .kind = OptionKind::Text,
                     .usage = "p",
                     .global = true,
                     .textTarget = &project}},
        .subcommands = {{
            .name = "grp",
            .usage = "A group",
            .subcommands = {{.name = "leaf",
                             .usage = "A leaf",
                             .argsUsage = "<id>",
                             .options = {{.name = "output", .alias = "o", .kind = OptionKind::Text},
                                         {.name = "tag", .kind = OptionKind::List}},
                             .action = record},
                            {.name = "need",
                             .usage = "Needs a file",
                             .options = {{.name = "file",
                                          .alias = "f",
                                          .kind = OptionKind::Text,
                                          .required = true}},
                             .action = record}},
        }},
        .version = "1.2",
    };
  }

  errors::Status run(Strings args, std::string* out = nullptr, std::string* err = nullptr) {
    // cli::run skips the first word as the program name, so tests leave it out and it is added
    // here.
    args.insert(args.begin(), "app");
    std::ostringstream o, e;
    cancel::Context ctx;
    auto st = cli::run(root, ctx, args, {o, e});
    if (out) *out = o.str();
    if (err) *err = e.str();
    return st;
  }
};

TEST(Run, ActionSeesArgumentsAndOptions) {
  struct Case {
    const char* what;
    Strings args;
    Strings positional;
    std::string output;
    Strings tags;
  };
  // In the row with "x" and "help", leaf's reading stops at "help", but the first positional
  // argument is "x", so no subcommand is chosen and both words reach the action.
  const Case cases[] = {
      {"option after the identifier", {"grp", "leaf", "x", "-o", "out"}, {"x"}, "out"},
      {"option before the identifier", {"grp", "leaf", "-o", "out", "x"}, {"x"}, "out"},
      {"dash identifier after --", {"grp", "leaf", "--", "-x"}, {"-x"}},
      {"identifier trimmed", {"grp", "leaf", " x "}, {"x"}},
      {"tags from two options",
       {"grp", "leaf", "--tag", "a,b", "--tag", "c"},
       {},
       "",
       {"a", "b", "c"}},
      {"tag then lone dash", {"grp", "leaf", "--tag", "x", "-"}, {"-"}, "", {"x"}},
      {"subcommand chosen after --", {"grp", "--", "leaf", "x"}, {"x"}},
      {"help word after an identifier is an argument", {"grp", "leaf", "x", "help"}, {"x", "help"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture per row keeps the call count and the recorded arguments from leaking between
    // rows.
    Fixture f;
    ASSERT_TRUE(f.run(c.args).ok());
    ASSERT_EQ(f.calls, 1);
    EXPECT_EQ(f.seen.args(), c.positional);
    EXPECT_EQ(f.seen.count(), c.positional.size());
    EXPECT_EQ(f.seen.first(), c.positional.empty() ? "" : c.positional.front());
    EXPECT_EQ(f.seen.text("output"), c.output);
    EXPECT_EQ(f.seen.list("tag"), c.tags);
  }
}

TEST(Run, GlobalOptionsAnywhereFillTheirStorage) {
  // Where "a" occurs, the root stores it and leaf then overwrites it with "b"; the second line
  // gives "b" once, at grp. The same checks therefore fit all three.
  for (const Strings& args :
       {Strings{"--json", "--project", "a", "grp", "leaf", "--project=b"},
        Strings{"grp", "--project", "b", "--json", "leaf"},
        Strings{"--project", "a", "grp", "leaf", "x", "--json", "--project", "b"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Fixture f;
    ASSERT_TRUE(f.run(args).ok());
    EXPECT_TRUE(f.json);
    EXPECT_EQ(f.project, "b");
    EXPECT_TRUE(f.seen.flag("json"));
    EXPECT_EQ(f.seen.text("project"), "b");
    EXPECT_FALSE(f.seen.flag("help"));
  }
  // The false given at leaf must replace the true stored by the root; merely leaving the option
  // out there would keep it true.
  Fixture f;
  ASSERT_TRUE(f.run({"--json", "grp", "leaf", "--json=false"}).ok());
  EXPECT_FALSE(f.json);
}

TEST(Run, AnswersWithoutCallingTheAction) {
  struct Case {
    const char* what;
    Strings args;
    std::string error;  // empty: success
    // Zero stands for a failure not marked Reported, matching value_or(0) below; the
    // unknown-command rows expect the 3 set by unknownTopic.
    int reported = 0;   // status of a failure already shown in full
    std::string outHead;
  };
  // "grp need -h" reports no missing file, since help is answered first. "grp leaf x --help" and
  // "grp nope" fail with the same kind of message, but only the second is marked Reported.
  const Case cases[] = {
      {"help wins over a missing required option",
       {"grp", "need", "-h"},
       "",
       0,
       "NAME:\n   app grp need - Needs a file\n\nUSAGE:\n   app grp need [options]\n"},
      {"help wins over version", {"-V", "--help"}, "", 0, "NAME:\n   app - An app\n"},
      {"version on the root", {"-V", "grp", "leaf"}, "", 0, "app version 1.2\n"},
      {"help subcommand of a leaf", {"grp", "leaf", "help"}, "", 0, "NAME:\n   app grp leaf - "},
      {"version below the root is unknown",
       {"grp", "leaf", "-V"},
       "flag provided but not defined: -V"},
      {"required option", {"grp", "need", "x"}, "Required flag \"file\" not set"},
      {"help option naming nothing", {"grp", "leaf", "x", "--help"}, "No help topic for 'x'"},
      {"unknown command", {"grp", "nope"}, "No help topic for 'nope'", 3},
      {"help subcommand naming nothing", {"grp", "help", "nope"}, "No help topic for 'nope'", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    std::string out;
    const errors::Status st = f.run(c.args, &out);
    EXPECT_EQ(f.calls, 0);
    EXPECT_THAT(out, testing::StartsWith(c.outHead));
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().message();
      // A success has no error to read, so the checks below are skipped.
      continue;
    }
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_EQ(reportedStatus(st.error()).value_or(0), c.reported);
  }
}

TEST(Run, UsageErrorShowsTheBlockAndTheHelpOfTheCommandBeingRead) {
  Fixture f;
  std::string out, err;
  // The root accepts --json and the failure comes at grp, so "leaf" is never looked at and the
  // help shown is that of grp. The message names the option without its "=1".
  const errors::Status st = f.run({"--json", "grp", "--bogus=1", "leaf"}, &out, &err);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "flag provided but not defined: -bogus");
  EXPECT_EQ(err, "Incorrect Usage: flag provided but not defined: -bogus\n\n");
  EXPECT_THAT(out, testing::StartsWith("NAME:\n   app grp - A group\n"));
}

}  // namespace
}  // namespace sorvo::cli
