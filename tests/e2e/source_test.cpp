// The source commands against the built binary and a local service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/http_service.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using support::Vars;

// Each test gets its own configuration directory and its own service, so what one test registers
// or writes cannot reach another. A test registers its answers on svc, calls sorvo() and then
// compares status, output and the requests that arrived.
class SourceCommands : public ::testing::Test {
 protected:
  // The body runs once the members below are built, so m_tmp already exists here. Tests that need
  // no project call writeConfig("") afterwards.
  SourceCommands() { writeConfig("[context]\nproject_id = 'P1'\n"); }

  void writeConfig(const std::string& text) const { m_tmp.write("config.toml", text); }

  // A logged-in user with project P1; `extra` replaces or adds variables (an
  // empty value removes one).
  support::ProcessResult sorvo(Strings args, const Vars& extra = {}) const {
    // The entries of extra are copied over the defaults by key, so a test's value wins, even over
    // SORVO_CONFIG.
    Vars changes = {{"SORVO_CONFIG", (m_dir / "config.toml").string()}};
    for (const auto& [k, v] : extra) changes[k] = v;
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = support::signedInUser(m_dir, svc.baseUrl(), changes)});
  }

  // Members are initialised in declaration order and m_dir is taken from m_tmp, so m_tmp has to
  // stay above it.
  support::TestDirectory m_tmp{"sorvo-source"};
  const fs::path m_dir = m_tmp.path();
  support::HttpService svc;
};

TEST_F(SourceCommands, ListKeepsTheServiceOrderInEveryForm) {
  // The rows cover the fallbacks of the table. An empty display_name gives way to the subject, and
  // with neither the cell stays blank. Both null and the year 1 timestamp read "never". The tab
  // and doubled spaces in m5 become single spaces, and its name is cut to 39 characters plus the
  // ellipsis, 40 columns.
  const std::string body =
      R"([{"id":"z9","provider":"github","type":"repo","subject":"org/app","display_name":"App",)"
      R"("lookup_status":"ok","last_indexed_at":"2025-03-07T23:30:00Z"},)"
      R"({"id":"a1","provider":"slack","type":"channel","subject":"#feedback","display_name":"",)"
      R"("lookup_status":"","last_indexed_at":null},)"
      R"({"id":"m5","provider":"notion","type":"page","subject":"s",)"
      R"("display_name":"  A\tname that is far too long to fit in forty columns",)"
      R"("lookup_status":"failed","last_indexed_at":"0001-01-01T00:00:00Z"},)"
      R"({"id":"b2","provider":"web","type":"url","subject":"","lookup_status":"pending",)"
      R"("last_indexed_at":"2025-03-08T00:15:00+01:00"}])";
  svc.on("GET", "/source", {200, body});

  // Two hours east of UTC: 23:30 UTC is the next day.
  const std::string table =
      "ID  PROVIDER  TYPE     NAME                                      STATUS   LAST INDEXED\n"
      "z9  github    repo     App                                       ok       2025-03-08 01:30\n"
      "a1  slack     channel  #feedback                                 -        never\n"
      "m5  notion    page     A name that is far too long to fit in f…  failed   never\n"
      "b2  web       url                                                pending  2025-03-08 "
      "01:15\n";
  struct Case {
    Strings args;
    std::string out;
  };
  const Case cases[] = {
      {{"source", "list"}, table},
      {{"source", "list", "-q"}, "z9\na1\nm5\nb2\n"},
      {{"source", "list", "--json", "--quiet"}, body + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // POSIX counts TZ offsets westwards, so -2 means two hours ahead of UTC. The last row, 00:15
    // at +01:00, is 23:15 UTC and prints as 01:15.
    auto r = sorvo(c.args, {{"TZ", "<+02>-2"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  for (const auto& req : svc.requests()) {
    EXPECT_EQ(req.target(), "/source?project_id=P1");
    EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  }
}

TEST_F(SourceCommands, ListNeedsAProjectAndReportsTheService) {
  writeConfig("");
  // The token is removed as well, yet the message is about the project, which shows that the
  // project is looked up before the login.
  auto none = sorvo({"source", "list"}, {{"SORVO_TOKEN", ""}});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "sorvo: no project selected: run `sorvo project switch <id>` or pass --project\n");

  svc.on("GET", "/source", {503, "unavailable"});
  auto down = sorvo({"source", "list", "--project", "P7"});
  EXPECT_EQ(down.status, 3);
  EXPECT_EQ(down.err, "sorvo: HTTP 503\n");
  EXPECT_EQ(down.out, "");
  // The run without a project sent nothing, so the first request recorded is the one with
  // --project.
  EXPECT_EQ(svc.requests().at(0).target(), "/source?project_id=P7");
}

TEST_F(SourceCommands, IndexPostsWithoutBodyAndNamesTheGivenSource) {
  // The slash in the identifier has to travel as %2F, or it would split the path into another
  // segment. The answer carries a different id, so the output shows that the argument is printed
  // and not the reply.
  svc.on("POST", "/source/s%2F1/index", {202, R"({"id":"other"})"});
  struct Case {
    Strings args;
    std::string out;
  };
  const Case cases[] = {
      {{"source", "index", "s/1"}, "Indexing triggered for source s/1\n"},
      {{"source", "index", "--json", "s/1"}, "Indexing triggered for source s/1\n"},
      {{"source", "index", "-q", "s/1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = sorvo(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  for (const auto& req : svc.requests()) {
    EXPECT_EQ(req.body, "");
    // Project P1 is selected in the configuration, but it is not sent along.
    EXPECT_FALSE(req.hasQuery);
  }
}

TEST_F(SourceCommands, IndexFailures) {
  // Usage comes before the configuration, which would not load.
  writeConfig("api_base = [\n");
  for (const Strings& args : {Strings{"source", "index"}, Strings{"source", "index", "a", "b"}}) {
    auto r = sorvo(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sorvo: usage: sorvo source index <source-id>\n");
  }

  // No project is needed to address a source.
  writeConfig("");
  // The message is built from the code in the body. This 404 exits with 1, while the 503 for the
  // list exits with 3.
  svc.on("POST", "/source/gone/index", {404, R"({"code":"not_found"})"});
  auto gone = sorvo({"source", "index", "gone"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "sorvo: not_found (HTTP 404)\n");
  EXPECT_EQ(gone.out, "");
}

}  // namespace
}  // namespace sorvo
