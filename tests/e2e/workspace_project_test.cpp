// Listing workspaces and projects and switching between them, against the
// built binary and a local service: what is printed, what is asked, and the
// configuration bytes left behind. (Choosing on a terminal: selector_test.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/http_service.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using support::Reply;

// The entries cover the ways to fill the ROLE and PROJECTS columns: roles 3, 2 and 1 print as
// Owner, Admin and Member, an absent role as blank and the unknown 7 as the number itself. A
// missing projects array (W2) and an empty one (W3) both count as 0.
const char* const kWorkspaces = R"([
  {"id":"W1","name":"Acme","workspace_member":{"role":3},"projects":[{"id":"P1"},{"id":"P2"}]},
  {"id":"W2","name":"Beta Corp","workspace_member":{"role":1}},
  {"id":"W3","name":"Gamma","workspace_member":{"role":2},"projects":[]},
  {"id":"W4","name":"Guest"},
  {"id":"W5","name":"Odd","workspace_member":{"role":7},"projects":[{"id":"P3"}]}
])";

// P1's description decodes to two lines, P2's 70 digits are too long for the table, and P3 belongs
// to no workspace. P2 has to be outside W1, the workspace the switch tests configure.
const char* const kProjects = R"([
  {"id":"P1","workspace_id":"W1","name":"Engine","description":"Core\nservices"},
  {"id":"P2","workspace_id":"W2","name":"Docs","description":"0123456789012345678901234567890123456789012345678901234567890123456789"},
  {"id":"P3","workspace_id":"","name":"Loose","description":""}
])";

// googletest builds a new fixture for each TEST_F, so tests do not share a home. Cases looped over
// inside one test do, and have to reset the configuration themselves.
class Context : public ::testing::Test {
 protected:
  // Runs sorvo against `svc` as a user signed in through SORVO_TOKEN;
  // `changes` replace or add variables (an empty value removes one).
  // Standard input is a pipe.
  support::ProcessResult sorvo(std::vector<std::string> args, const support::HttpService& svc,
                               const support::Vars& changes = {}) const {
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = support::signedInUser(m_home, svc.baseUrl(), changes)});
  }

  fs::path configPath() const { return m_home / ".config" / "sorvo" / "config.toml"; }

  // Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
  // text is written before sorvo starts.
  void writeConfig(const std::string& text) const {
    fs::create_directories(configPath().parent_path());
    std::ofstream(configPath()) << text;
  }

  std::string configText() const {
    return fs::exists(configPath()) ? support::readFile(configPath()) : "(no file)";
  }

  support::TestDirectory m_dir{"sorvo-ctx"};
  // Has to stay below m_dir: members are initialized in declaration order and this one reads
  // m_dir.path().
  const fs::path m_home = m_dir.path();
};

TEST_F(Context, WorkspaceListInEveryForm) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Columns are as wide as their longest cell plus two spaces: Beta Corp makes NAME 9 wide, Member
  // makes ROLE 6. Guest is therefore followed by 4 + 2 spaces and the blank role's 6 + 2, 14 in
  // all.
  const Case cases[] = {
      {{"workspace", "list"},
       "ID  NAME       ROLE    PROJECTS\n"
       "W1  Acme       Owner   2\n"
       "W2  Beta Corp  Member  0\n"
       "W3  Gamma      Admin   0\n"
       "W4  Guest              0\n"
       "W5  Odd        7       1\n"},
      {{"workspace", "list", "-q"}, "W1\nW2\nW3\nW4\nW5\n"},
      // --json wins over --quiet and prints the service's bytes.
      {{"--json", "-q", "workspace", "list"}, std::string(kWorkspaces) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A new service per case makes requests().at(0) the request of this run, and its destructor
    // fails the test if the route was never asked for.
    support::HttpService svc;
    svc.on("GET", "/workspace", Reply{200, kWorkspaces});
    const auto r = sorvo(c.args, svc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(svc.requests().at(0).header("Authorization"), "Bearer tok");
  }
}

TEST_F(Context, ProjectListIsFilteredByTheCurrentWorkspaceOnlyWhenOneIsSet) {
  struct Case {
    std::string config;
    std::vector<std::string> args;
    std::string target;
    std::string out;
  };
  // The space in 'W 1' must reach the query as +. In the table the decoded newline becomes a
  // space, 70 digits shrink to 59 plus an ellipsis, and Loose is padded to the width of Engine
  // even before an empty description.
  const Case cases[] = {
      {"[context]\nworkspace_id = 'W 1'\nproject_id = 'P9'\n",
       {"project", "list"},
       "/project?workspace_id=W+1",
       "ID  NAME    DESCRIPTION\n"
       "P1  Engine  Core services\n"
       "P2  Docs    01234567890123456789012345678901234567890123456789012345678…\n"
       "P3  Loose   \n"},
      {"", {"project", "list", "--quiet"}, "/project", "P1\nP2\nP3\n"},
      {"", {"project", "list", "--json", "-q"}, "/project", std::string(kProjects) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Drops what the previous case wrote; otherwise W 1 would still filter the cases that expect a
    // bare /project. Removing a file that is not there is no error.
    fs::remove(configPath());
    if (!c.config.empty()) writeConfig(c.config);
    support::HttpService svc;
    svc.on("GET", "/project", Reply{200, kProjects});
    const auto r = sorvo(c.args, svc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The service returns the same three projects whatever the query says, so only the target
    // shows whether a filter was sent.
    EXPECT_EQ(svc.requests().at(0).target(), c.target);
  }
}

TEST_F(Context, ProjectSwitchByIdentifierSearchesEveryWorkspace) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string config;
  };
  const Case cases[] = {
      {"a project of another workspace sets both keys",
       {"project", "switch", "P2"},
       "Project set to Docs\n",
       "[context]\nproject_id = 'P2'\nworkspace_id = 'W2'\n"},
      {"a project without a workspace leaves the workspace",
       {"project", "switch", "P3"},
       "Project set to Loose\n",
       "[context]\nproject_id = 'P3'\nworkspace_id = 'W1'\n"},
      {"an unlisted identifier is taken as it is",
       {"project", "switch", "P404"},
       "Project set to P404\n",
       "[context]\nproject_id = 'P404'\nworkspace_id = 'W1'\n"},
      {"quiet says nothing but still switches",
       {"-q", "project", "switch", "P2"},
       "",
       "[context]\nproject_id = 'P2'\nworkspace_id = 'W2'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten for each case because a switch changes it: after P2 the workspace is W2, and the
    // P3 case could no longer show that W1 is kept.
    writeConfig("[context]\nworkspace_id = 'W1'\n");
    support::HttpService svc;
    svc.on("GET", "/project", Reply{200, kProjects});
    const auto r = sorvo(c.args, svc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(configText(), c.config);
    // Not limited to the current workspace.
    EXPECT_EQ(svc.requests().at(0).target(), "/project");
  }
}

TEST_F(Context, InteractiveSwitchesNeedATerminalAndSomethingToChoose) {
  struct Case {
    std::vector<std::string> args;
    const char* path;
    std::string body;
    std::string target;
    std::string err;
  };
  // With an empty list the run reports that instead of the missing terminal, so the list is
  // fetched and checked first. A null body counts as an empty list.
  const Case cases[] = {
      {{"workspace", "switch"},
       "/workspace",
       kWorkspaces,
       "/workspace",
       "sorvo: interactive selection requires a terminal\n"},
      {{"workspace", "switch"},
       "/workspace",
       "[]",
       "/workspace",
       "sorvo: no workspaces available\n"},
      // An empty argument chooses interactively, in the current workspace.
      {{"project", "switch", ""},
       "/project",
       kProjects,
       "/project?workspace_id=W1",
       "sorvo: interactive selection requires a terminal\n"},
      {{"project", "switch"},
       "/project",
       "null",
       "/project?workspace_id=W1",
       "sorvo: no projects available in the current workspace\n"},
  };
  for (const Case& c : cases) {
    // Two cases have the same arguments, so the start of the body tells them apart.
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.body.substr(0, 4));
    writeConfig("[context]\nworkspace_id = 'W1'\n");
    support::HttpService svc;
    svc.on("GET", c.path, Reply{200, c.body});
    const auto r = sorvo(c.args, svc);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(svc.requests().at(0).target(), c.target);
    // A switch that fails must leave the configuration byte for byte as it was.
    EXPECT_EQ(configText(), "[context]\nworkspace_id = 'W1'\n");
  }
}

TEST_F(Context, UsageComesFirstThenTheLogin) {
  support::HttpService svc;
  // Too many arguments: refused before the configuration is read.
  writeConfig("not toml = [\n");
  // The configuration is broken and the token removed, yet the usage error is the one reported,
  // which pins the order of the checks.
  const auto two = sorvo({"project", "switch", "P1", "P2"}, svc, {{"SORVO_TOKEN", ""}});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "sorvo: usage: sorvo project switch [project-id]\n");
  fs::remove(configPath());

  auto keyring = support::TestKeyring::start();
  ASSERT_TRUE(keyring.ok()) << keyring.error().message();
  // Signed out: no token, and a keyring with nothing in it.
  support::Vars empty = support::variablesOf((*keyring)->environment());
  empty["SORVO_TOKEN"] = "";
  // The first element spells out its type because the loop deduces the list's element type from
  // it; bare braces give nothing to deduce from.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"workspace", "list"},
                                               {"workspace", "switch"},
                                               {"project", "list"},
                                               {"project", "switch", "P1"},
                                               {"project", "switch"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = sorvo(args, svc, empty);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sorvo: not logged in: run `sorvo auth login`\n");
  }
  // Covers the usage run as well, since all runs here share this service.
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_FALSE(fs::exists(configPath()));
}

}  // namespace
}  // namespace sorvo
