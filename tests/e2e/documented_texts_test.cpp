// The failure texts whose every byte is documented, as the built binary
// prints them: the configuration's list of offending keys with its own line
// breaks, the failures of the configuration path, and outside text (a
// service's error code, a path from the environment, a word on the command
// line, a keyring's error) made one line where it enters a message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_secret_service.hpp"
#include "support/http_service.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using support::Reply;
using support::Vars;
using Strings = std::vector<std::string>;

// Stands between the path of the configuration and the list of offending keys. Its closing blank
// line puts the first key on a line of its own, so a whole message is "sorvo: parse config ", the
// path, this text, the keys and one line feed.
const std::string kDecoding = ": decoding failed due to the following error(s):\n\n";

// A signed-in user (SORVO_TOKEN) of the service, with SORVO_CONFIG at a file
// of the test's own.
class DocumentedTexts : public ::testing::Test {
 protected:
  // Runs the binary with the test's service as API base. A test passes in `changes` just the
  // variables that differ from the signed-in default.
  support::ProcessResult sorvo(Strings args, const Vars& changes = {},
                               const std::string& input = "") const {
    Vars vars = {{"SORVO_CONFIG", m_config.string()}};
    // Assignment, unlike insert, replaces an existing entry, so a case can point SORVO_CONFIG at
    // another path or empty it.
    for (const auto& [k, v] : changes) vars[k] = v;
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = support::signedInUser(m_home, m_service.baseUrl(), vars),
                                .input = input,
                                .cwd = m_home.string()});
  }

  // The order of these members matters: they are initialised in the order of declaration, and
  // m_home is read from m_dir, then m_config from m_home. The directory object also has to outlive
  // each run that uses its path.
  support::TestDirectory m_dir{"sorvo-documented-texts"};
  const fs::path m_home = m_dir.path();
  const fs::path m_config = m_home / "config.toml";
  support::HttpService m_service;
};

// Checks the whole message for wrongly typed values, then that a command which sets a key still
// works on such a file.
TEST_F(DocumentedTexts, EachOffendingKeyOfTheConfigurationHasALineOfItsOwn) {
  struct Case {
    const char* file;
    std::string lines;
  };
  const std::string array = "'api_base' expected type 'string', got unconvertible type 'array'";
  // The last case has three bad keys, and the expected order is not that of the file: workspace_id
  // is written before project_id but reported after it. Correct keys beside a bad one, as in the
  // second case, add no line.
  const Case cases[] = {
      {"api_base = [1]\n", array},
      {"api_base = ['a', 'b']\n[context]\nproject_id = 'P1'\n", array},
      {"[api_base]\nurl = 'http://h'\n",
       "'api_base' expected type 'string', got unconvertible type 'table'"},
      {"api_base = 1979-05-27\n",
       "'api_base' expected type 'string', got unconvertible type 'date'"},
      {"context = 'P1'\n", "'context' expected a map or struct, got \"string\""},
      {"[context]\nproject_id = [1]\n",
       "'context.project_id' expected type 'string', got unconvertible type 'array'"},
      {"api_base = {a = 1}\n[context]\nworkspace_id = 07:32:00\nproject_id = [1]\n",
       "'api_base' expected type 'string', got unconvertible type 'table'\n"
       "'context.project_id' expected type 'string', got unconvertible type 'array'\n"
       "'context.workspace_id' expected type 'string', got unconvertible type 'time'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    m_dir.write("config.toml", c.file);
    // Two unrelated commands must fail with the same bytes, which shows that the message does not
    // depend on the command that loads the file.
    for (const Strings& args : {Strings{"request", "list"}, Strings{"auth", "status"}}) {
      SCOPED_TRACE(args.front());
      const auto r = sorvo(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "sorvo: parse config " + m_config.string() + kDecoding + c.lines + "\n");
    }
  }
  // Setting a key decodes nothing: the value stays as it was.
  m_dir.write("config.toml", "api_base = [1]\n");
  const auto set = sorvo({"workspace", "switch", "W1"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Workspace set to W1\n");
  // The ill-typed api_base survives unchanged and the new table is appended after a blank line.
  EXPECT_EQ(support::readFile(m_config), "api_base = [1]\n\n[context]\nworkspace_id = 'W1'\n");
  // Covers all the runs above: a bad configuration stops a command before it sends anything, and
  // switching the workspace needs no request.
  EXPECT_TRUE(m_service.requests().empty());
}

TEST_F(DocumentedTexts, TheConfigurationPathsFailuresAreOneLine) {
  struct Case {
    const char* name;
    Vars changes;
    std::string err;
    int status;
    // Cases that leave this out expect the set command to fail like the others. It is false where
    // the file is valid TOML with a wrong type, since there the set would succeed and rewrite the
    // file.
    bool setFails = true;  // setting a key decodes nothing
  };
  const std::string dirPath = (m_home / "as-dir.toml").string();
  // The directory has to exist: the expected cause is a failed read of a directory, not a missing
  // file.
  fs::create_directory(dirPath);
  // A path from the environment, with a line feed, an escape and a
  // right-to-left override in its name.
  const std::string hostile = (m_home / "a\nb\x1b[2J\u202e.toml").string();
  // Each control or separator character becomes one space, however many bytes it takes: the line
  // feed, the escape and the three-byte override give one space each, and the printable "[2J"
  // stays.
  const std::string shown = (m_home / "a b [2J .toml").string();
  m_dir.write("a\nb\x1b[2J\u202e.toml", "api_base = [1]\n");
  const std::string hostileDir = (m_home / "d\r\u2028").string();
  fs::create_directory(hostileDir);
  // The carriage return and the line separator after "d" turn into two spaces.
  const std::string shownDir = (m_home / "d  ").string();
  const Case cases[] = {
      {"no home", {{"SORVO_CONFIG", ""}, {"HOME", ""}}, "sorvo: $HOME is not defined\n", 1},
      {"a directory",
       {{"SORVO_CONFIG", dirPath}},
       "sorvo: load config " + dirPath + ": read " + dirPath + ": is a directory\n",
       3},
      {"a path with controls, decoded",
       {{"SORVO_CONFIG", hostile}},
       "sorvo: parse config " + shown + kDecoding +
           "'api_base' expected type 'string', got unconvertible type 'array'\n",
       1,
       false},
      {"a path with controls, unreadable",
       {{"SORVO_CONFIG", hostileDir}},
       "sorvo: load config " + shownDir + ": read " + shownDir + ": is a directory\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Strings> commands = {{"spec", "list", "--project", "P1"}, {"auth", "logout"}};
    if (c.setFails) commands.push_back({"workspace", "switch", "W1"});
    for (const Strings& args : commands) {
      SCOPED_TRACE(args.front());
      const auto r = sorvo(args, c.changes);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
  }
  // The file is looked up under its real name, so the replacement by spaces affects the message
  // and not the path that is opened. It is unchanged because the set command was skipped for this
  // case.
  EXPECT_EQ(support::readFile(hostile), "api_base = [1]\n");
  EXPECT_TRUE(m_service.requests().empty());
}

TEST_F(DocumentedTexts, ATomlSyntaxFailureStaysOnOneLine) {
  // The parser's description quotes the text it stopped at.
  m_dir.write("config.toml", "a = \"open\nb = 1\n");
  const auto r = sorvo({"request", "list"});
  EXPECT_EQ(r.status, 1);
  // Just the beginning is compared, which leaves the column and the parser's own wording open.
  EXPECT_THAT(r.err, ::testing::StartsWith("sorvo: load config " + m_config.string() +
                                           ": toml: line 1 (column "));
  // The first line feed must also be the last byte, so the check fails on a second line as well as
  // on a missing final line feed.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// Shows how the failure line is chosen: a non-empty text in "code" wins, otherwise "error" is
// used, and with neither the line holds just the HTTP status. The exit status follows the HTTP
// status: 401 gives 2, the other 4xx replies here give 1, and 502 gives 3.
TEST_F(DocumentedTexts, TheServicesCodeIsOneLineWhatEverItHolds) {
  struct Case {
    int status;
    std::string body;
    std::string err;
    int exit;
  };
  const Case cases[] = {
      // Unicode's line and paragraph separators, and a right-to-left override.
      {400, R"({"code":"p\u2028q\u2029r"})", "sorvo: p q r (HTTP 400)\n", 1},
      {400, R"({"code":"t\u202ertl"})", "sorvo: t rtl (HTTP 400)\n", 1},
      {404, R"({"error":"gone\n\u2066away\u2069\r"})", "sorvo: gone  away   (HTTP 404)\n", 1},
      {502, R"({"code":"","error":"bad\u0085\u009b31m"})", "sorvo: bad  31m (HTTP 502)\n", 3},
      // The details are never shown, whatever they hold.
      {409, R"({"code":"locked","meta":{"why":"\u001b[2J\n"}})", "sorvo: locked (HTTP 409)\n", 1},
      {401, R"({"code":7,"meta":"\n"})", "sorvo: HTTP 401\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    m_service.on("GET", "/spec/S1", Reply{c.status, c.body});
    const auto r = sorvo({"spec", "view", "S1"});
    EXPECT_EQ(r.status, c.exit);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// "%s %q: %s": the operation, the URL quoted (its controls escaped), the cause.
TEST_F(DocumentedTexts, AFailedExchangeNamesTheQuotedUrl) {
  // Inside the quoted URL, controls are written as visible escapes instead of spaces. The first
  // entry is a complete line; the others end at the colon before the cause, which is left open.
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:1",
       "sorvo: Get \"http://127.0.0.1:1/spec/S1\": connect: connection refused\n"},
      {"http://h\x1b[2J", "sorvo: parse \"http://h\\x1b[2J/spec/S1\": "},
      {"http://a\nb", "sorvo: parse \"http://a\\nb/spec/S1\": "},
      {"http://h\u202eq", "sorvo: Get \"http://h\\u202eq/spec/S1\": "},
  };
  for (const auto& [base, err] : cases) {
    SCOPED_TRACE(base);
    const auto r = sorvo({"spec", "view", "S1"}, {{"SORVO_API_BASE", base}});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::StartsWith(err));
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// A 307 asks the client to repeat the POST with its body, which here would carry the device code
// to another host. The login must stop instead, with a message that names the origin without the
// "/steal" path and shows each special character in the host as a space.
TEST_F(DocumentedTexts, ARefusedRedirectNamesItsOriginOnOneLine) {
  m_service.on("POST", "/auth/device/code",
               Reply{200, R"({"device_code":"dc","user_code":"AB-CD","verification_uri":)"
                          R"("https://x.test/device","expires_in":600,"interval":1})"});
  m_service.on("POST", "/auth/device/token",
               Reply{307, "", "text/plain", {{"Location", "http://e\u202evil.test\u2028/steal"}}});
  const auto r = sorvo({"auth", "login"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "sorvo: Post \"" + m_service.baseUrl() +
                       "/auth/device/token\": redirect to http://e vil.test  refused: it would "
                       "send the request body to another origin\n");
}

TEST_F(DocumentedTexts, TheUsersWordsAreOneLineInUsageFailures) {
  struct Case {
    Strings args;
    std::string outHead;  // stdout starts with this; empty: stdout is empty
    std::string err;
    int status;
  };
  const std::string listHelp = "NAME:\n   sorvo spec list - List specs in the current project\n";
  const Case cases[] = {
      {{"spec", "list", "--fo\x1b[2Jo\n"},
       listHelp,
       "Incorrect Usage: flag provided but not defined: -fo [2Jo\n\n"
       "sorvo: flag provided but not defined: -fo [2Jo\n",
       1},
      {{"spe\nc\u202e"}, "", "No help topic for 'spe c '\n", 3},
      {{"spec", "help", "li\rst"}, "", "No help topic for 'li st'\n", 3},
      {{"--help", "x\u2028y"}, "", "sorvo: No help topic for 'x y'\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = sorvo(c.args);
    EXPECT_EQ(r.status, c.status);
    // An empty expected head means no output at all, which a prefix match could not check.
    if (c.outHead.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_THAT(r.out, ::testing::StartsWith(c.outHead));
    }
    EXPECT_EQ(r.err, c.err);
  }
}

// The code and the address come from the service and are printed to the terminal, so their
// controls must not add lines or move the cursor. The line feed in "AB\nCD" shows as "AB CD".
TEST_F(DocumentedTexts, TheLoginShowsTheServicesCodeAndAddressOnOneLine) {
  m_service.on(
      "POST", "/auth/device/code",
      Reply{200, R"({"device_code":"dc","user_code":"AB\nCD","verification_uri":)"
                 R"("https://x.test/\u001b[2Jdev\u2028ice","expires_in":600,"interval":1})"});
  // The denial ends the login at the first poll, so the test does not wait for an approval.
  m_service.on("POST", "/auth/device/token", Reply{400, R"({"error":"access_denied"})"});
  const auto r = sorvo({"auth", "login"});
  EXPECT_EQ(r.status, 1);
  // Comparing all of standard output proves that the three expected lines stay three.
  EXPECT_EQ(r.out,
            "First copy your one-time code: AB CD\n"
            "Open https://x.test/ [2Jdev ice and enter the code.\n"
            "Waiting for approval...\n");
  EXPECT_EQ(r.err, "sorvo: access_denied (HTTP 400)\n");
}

// An error reply's first text argument is the failure; without one, the
// error's name.
TEST(DocumentedKeyringTexts, AKeyringsErrorIsItsTextOnOneLineOrItsName) {
  // The option names the method that fails, then the error's name and, after a colon, its text.
  // The second entry has no text, so the name itself is expected in the message.
  const std::pair<std::string, std::string> cases[] = {
      {"--fail=SearchItems=org.example.Error.Odd:no\nentry\x1b[2J\u202e here",
       "sorvo: no entry [2J  here\n"},
      {"--fail=SearchItems=org.example.Error.Odd", "sorvo: org.example.Error.Odd\n"},
  };
  for (const auto& [option, err] : cases) {
    SCOPED_TRACE(option);
    auto keyring = support::FakeSecretService::start({option});
    ASSERT_TRUE(keyring.ok()) << keyring.error().message();
    support::TestDirectory dir("sorvo-documented-keyring");
    Vars vars = support::variablesOf((*keyring)->environment());
    // An empty token makes the binary turn to the keyring for its credentials; with the signed-in
    // default the failing search would not be reached.
    vars["SORVO_TOKEN"] = "";
    // No file is created at this path, so the run also relies on a missing configuration not being
    // an error.
    vars["SORVO_CONFIG"] = (dir.path() / "config.toml").string();
    const auto r =
        support::runProgram({.program = support::sorvoBinary(),
                             .args = {"auth", "status"},
                             .env = support::signedInUser(dir.path(), "http://127.0.0.1:1", vars)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The API base has no service behind it, so getting the keyring's text here, and not a
    // connection failure, shows that the search comes before any request.
    EXPECT_EQ(r.err, err);
  }
}

}  // namespace
}  // namespace sorvo
