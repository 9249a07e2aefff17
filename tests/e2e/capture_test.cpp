// capture create against the built binary and a local service: where the
// feedback text comes from, what is sent, what is printed and in which
// order the checks fail.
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

// Every success reply carries this body: the id `c1` is what the default and --quiet outputs
// print, and --json prints the body itself.
constexpr const char* kCreated = R"({"id":"c1","name":"","status":"pending"})";

class CaptureCreate : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so m_tmp can already be written to although it
  // is declared further down. Tests that need another configuration write config.toml again.
  CaptureCreate() { writeFile("config.toml", "[context]\nproject_id = 'P1'\n"); }

  void writeFile(const std::string& name, const std::string& text) const {
    m_tmp.write(name, text);
  }

  // A logged-in user with project P1, in the test's directory; `extra`
  // replaces or adds variables (an empty value removes one).
  support::ProcessResult sorvo(Strings args, const std::string& input = "",
                               const Vars& extra = {}) const {
    Vars changes = {{"SORVO_CONFIG", (m_dir / "config.toml").string()}};
    // Assignment instead of insertion lets an entry in `extra` replace the SORVO_CONFIG set above
    // as well as add new names.
    for (const auto& [k, v] : extra) changes[k] = v;
    // The working directory is the one writeFile fills, so a relative name such as feedback.txt
    // resolves there and error messages can be compared with the name as typed.
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = support::signedInUser(m_dir, svc.baseUrl(), changes),
                                .input = input,
                                .cwd = m_dir.string()});
  }

  // m_dir is initialised from m_tmp, so m_tmp has to stay declared before it.
  support::TestDirectory m_tmp{"sorvo-capture"};
  const fs::path m_dir = m_tmp.path();
  support::HttpService svc;
};

TEST_F(CaptureCreate, FeedbackTextComesFromOneSourceByPrecedence) {
  // The reply stays registered for the whole table, so a case that must send nothing shows itself
  // by the request count and not by a failed request.
  svc.on("POST", "/capture/", {200, kCreated});
  writeFile("feedback.txt", "\n\n  text from the file \n");
  writeFile("empty.txt", "");
  // U+3000 is the ideographic space: blank means more than ASCII whitespace. The blank stdin case
  // does the same with U+00A0, the no-break space.
  writeFile("blank.txt", " \t\n\u3000\n");

  const std::string provide =
      "sorvo: provide feedback via -m <message>, -f <file>, or '-' for stdin\n";
  struct Case {
    const char* what;
    Strings args;
    std::string input;
    std::string sent;  // the description sent; empty: nothing is sent
    std::string err;
    int status;
  };
  // A non-empty -m wins and is sent untouched, even when it is only blanks; then comes -f, then a
  // first argument of "-". File and stdin text is trimmed, and nothing left after that is an
  // error. Status 1 stands for missing or empty text, 3 for a file that cannot be opened or read.
  const Case cases[] = {
      {"message unchanged", {"-m", "  Dark mode, please "}, "", "  Dark mode, please ", "", 0},
      {"blank message accepted", {"-m", "   "}, "", "   ", "", 0},
      {"message beats a file that is never opened",
       {"-m", "m", "-f", "missing.txt"},
       "",
       "m",
       "",
       0},
      {"message beats stdin", {"-m", "m", "-"}, "from stdin", "m", "", 0},
      {"empty message falls through",
       {"--message=", "-f", "feedback.txt"},
       "",
       "text from the file",
       "",
       0},
      {"file trimmed", {"-f", "feedback.txt"}, "", "text from the file", "", 0},
      {"file beats the dash argument",
       {"-f", "feedback.txt", "-"},
       "ignored",
       "text from the file",
       "",
       0},
      {"file named dash reads stdin",
       {"-f", "-", "other"},
       "\n from stdin \n",
       "from stdin",
       "",
       0},
      {"dash argument reads stdin", {"-"}, "from stdin\n", "from stdin", "", 0},
      {"other argument", {"feedback.txt"}, "", "", provide, 1},
      {"dash as second argument", {"x", "-"}, "from stdin", "", provide, 1},
      {"nothing", {}, "", "", provide, 1},
      {"empty file", {"-f", "empty.txt"}, "", "", "sorvo: feedback is empty\n", 1},
      {"blank file", {"-f", "blank.txt"}, "", "", "sorvo: feedback is empty\n", 1},
      {"blank stdin", {"-"}, " \u00a0\n", "", "sorvo: feedback is empty\n", 1},
      {"missing file",
       {"-f", "missing.txt"},
       "",
       "",
       "sorvo: open missing.txt: no such file or directory\n",
       3},
      {"directory", {"-f", "."}, "", "", "sorvo: read .: is a directory\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The service keeps its requests across the loop, so each case is measured against the count
    // before its own run.
    const std::size_t before = svc.requests().size();
    Strings args = {"capture", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = sorvo(args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    const auto requests = svc.requests();
    if (c.sent.empty()) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(requests.size(), before);
      continue;
    }
    EXPECT_EQ(r.out, "Capture c1 created.\n");
    // ASSERT ends the test here, because back() on an empty list would be undefined.
    ASSERT_EQ(requests.size(), before + 1);
    // No origin and no tags given: neither key is sent.
    EXPECT_EQ(requests.back().body, R"({"project_id":"P1","description":")" + c.sent + "\"}");
  }
}

TEST_F(CaptureCreate, TagsAndOriginAreSentInOrder) {
  svc.on("POST", "/capture/", {201, kCreated});
  // The comma splits the first --tag in two and the later one is appended, giving a, b, c.
  // --project P2 overrides the P1 of config.toml.
  auto r = sorvo({"capture", "create", "--tag", "a,b", "-m", "hi", "--origin", "o-9", "--tag", "c",
                  "--project", "P2"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto req = svc.requests().at(0);
  EXPECT_EQ(req.target(), "/capture/");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  // Comparing the whole body also pins the order of the keys.
  EXPECT_EQ(req.body,
            R"({"project_id":"P2","description":"hi","origin_id":"o-9","tags":["a","b","c"]})");
}

TEST_F(CaptureCreate, OutputOptions) {
  // The reply ends in two extra newlines, yet --json must print exactly one.
  svc.on("POST", "/capture/", {200, std::string(kCreated) + "\n\n"});
  struct Case {
    Strings options;
    std::string out;
  };
  // With both options given, --json decides the output and -q changes nothing.
  const Case cases[] = {
      {{}, "Capture c1 created.\n"},
      {{"--quiet"}, "c1\n"},
      {{"--json"}, std::string(kCreated) + "\n"},
      {{"--json", "-q"}, std::string(kCreated) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    Strings args = {"capture", "create", "-m", "x"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = sorvo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CaptureCreate, TextIsCheckedBeforeConfigurationProjectAndLogin) {
  // A configuration that cannot be read, and neither token nor keyring.
  writeFile("config.toml", "api_base = [\n");
  writeFile("empty.txt", "");
  // The empty value removes the token that the signed-in environment would otherwise hold.
  const Vars loggedOut = {{"SORVO_TOKEN", ""}};
  // Text, configuration and login are all wrong at once, so the message that appears tells which
  // check ran first.
  auto empty = sorvo({"capture", "create", "-f", "empty.txt"}, "", loggedOut);
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "sorvo: feedback is empty\n");

  auto none = sorvo({"capture", "create"}, "", loggedOut);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "sorvo: provide feedback via -m <message>, -f <file>, or '-' for stdin\n");

  // With a text, the configuration is next, then the project.
  auto broken = sorvo({"capture", "create", "-m", "x"}, "", loggedOut);
  EXPECT_EQ(broken.status, 1);
  // Only the start is compared; the detail after it is left open.
  EXPECT_THAT(broken.err, testing::StartsWith("sorvo: load config "));

  // An empty file loads but names no project. The token is still missing, so this error also shows
  // that the project is checked before the login.
  writeFile("config.toml", "");
  auto noProject = sorvo({"capture", "create", "-"}, "text", loggedOut);
  EXPECT_EQ(noProject.status, 1);
  EXPECT_EQ(noProject.err,
            "sorvo: no project selected: run `sorvo project switch <id>` or pass --project\n");
  // None of the four runs may have reached the service.
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(CaptureCreate, ServiceRefusalIsTheFailure) {
  svc.on("POST", "/capture/", {422, R"({"code":"invalid_input"})"});
  auto r = sorvo({"capture", "create", "-q", "-m", "x"});
  EXPECT_EQ(r.status, 1);
  // The message is built from the `code` in the reply and the HTTP status, and -q does not silence
  // it.
  EXPECT_EQ(r.err, "sorvo: invalid_input (HTTP 422)\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace sorvo
