// Signing in, out and checking who is signed in, against the built binary,
// a local service and a real keyring on a private bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "support/http_service.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Reply;

// Drives the built sorvo through login, logout and status against a local HTTP service and a
// keyring, and judges it from outside. A test sets the replies on an HttpService, builds a command
// line with sorvo() or sorvoOnNull() that points at the service's baseUrl(), and runs it to its
// end with runProgram or beside the test with Child. It then compares the exit status, the printed
// text, the requests received and the secrets that stored() reads back. The keyring and the files
// in m_home outlast a single run, so a loop over cases has to reset or refill what it checks.
const Reply kPending{400, R"({"error":"authorization_pending"})"};
const Reply kTokens{200, R"({"access_token":"acc-1","refresh_token":"ref-1","expires_in":3600})"};
constexpr const char* kUrl = "https://x.test/device";

// The interval sets the program's wait before a poll: 1 s keeps a login with two polls short, and
// a large value holds the program in its wait. The uri is pasted into the JSON without escaping,
// so it must not contain quotes or backslashes.
std::string deviceCode(const std::string& uri = kUrl, int interval = 1) {
  return R"({"device_code":"dc-1","user_code":"ABCD-EFGH","verification_uri":")" + uri +
         R"(","expires_in":600,"interval":)" + std::to_string(interval) + "}";
}

// Waits (10 s at most) until the service has had a request for the route.
void waitForCall(const support::HttpService& svc, std::string_view method, std::string_view path) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Running out of time is not reported here. The loop just ends, and the caller's checks of
  // status and output have to show the failure.
  while (svc.callCount(method, path) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

// A home of the test's own, a fake xdg-open that records its arguments, and
// one keyring for the whole suite (emptied before every test).
class Auth : public support::KeyringSuite {
 protected:
  void SetUp() override {
    KeyringSuite::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before more is built on it.
    if (HasFatalFailure()) return;
    fs::create_directories(m_home / "bin");
    fs::create_directories(m_home / "nothing");
    // The script ends each argument with a bar, so the number of arguments shows as well as their
    // text. It writes to opened.tmp and then renames it, so whoever sees the final name finds the
    // complete text. mv has a full path because env() puts nothing but m_home/bin on PATH.
    std::ofstream(m_home / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << (m_home / "opened.tmp").string()
        << "'\n/bin/mv '" << (m_home / "opened.tmp").string() << "' '" << opened().string()
        << "'\n";
    fs::permissions(m_home / "bin" / "xdg-open", fs::perms::owner_all);
  }

  std::map<std::string, std::string> env(const std::string& apiBase) const {
    support::Vars vars = support::variablesOf(s_keyring->environment());
    // insert leaves a key that is already there alone, so a PATH, HOME or SORVO_API_BASE from the
    // keyring's environment would win over these.
    vars.insert({{"PATH", (m_home / "bin").string()},
                 {"HOME", m_home.string()},
                 {"SORVO_API_BASE", apiBase}});
    return vars;
  }

  // Starts nothing: the test can still change the environment or the time limit before it hands
  // the options to runProgram or Child.
  support::ProcessOptions sorvo(std::vector<std::string> args, const std::string& apiBase) const {
    return {.program = support::sorvoBinary(), .args = std::move(args), .env = env(apiBase)};
  }

  // The same, with standard input on the null device (a character device
  // that is not a terminal).
  support::ProcessOptions sorvoOnNull(std::vector<std::string> args,
                                      const std::string& apiBase) const {
    support::ProcessOptions options = sorvo(std::move(args), apiBase);
    // After sh -c and the script, the next word becomes $0 and the rest $@, so "auth", "login"
    // becomes the script, the path of sorvo, auth, login. The path must be copied into the
    // arguments before options.program is replaced below. Through exec, sorvo takes over the
    // shell's process and its status is the one reported.
    options.args.insert(options.args.begin(),
                        {"-c", "exec \"$0\" \"$@\" </dev/null", options.program});
    options.program = "/bin/sh";
    return options;
  }

  fs::path opened() const { return m_home / "opened"; }
  fs::path configPath() const { return m_home / ".config" / "sorvo" / "config.toml"; }

  // What the fake xdg-open received, once it has run (bounded wait).
  std::string openedWith() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(opened()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return support::readFile(opened());
  }

  // Keyed by label, so two items with the same label would show up as one, the later of them.
  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> secrets;
    auto items = s_keyring->items();
    EXPECT_TRUE(items.ok()) << items.error().message();
    // A keyring that cannot be read gives an empty map, which equals kNothing. The EXPECT above is
    // what makes such a test fail.
    if (!items.ok()) return secrets;
    for (const auto& item : *items) {
      secrets[item.label] = item.secret;
      EXPECT_EQ(item.attributes.at("service"), "sorvo-cli");
    }
    return secrets;
  }

  // Signs in through the binary itself.
  void logIn(const std::string& access, const std::string& refresh) {
    // A service for the sign-in alone: it is gone when logIn returns, so its requests are not
    // among those the test counts on its own service.
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{200, deviceCode()});
    svc.on(
        "POST", "/auth/device/token",
        Reply{200, R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"("})"});
    const auto r = support::runProgram(sorvo({"auth", "login"}, svc.baseUrl()));
    // A failed ASSERT leaves logIn but not the test that called it, which then goes on without a
    // completed sign-in.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Must stay declared before m_home, which is initialised from it, as members are built in the
  // order of their declaration.
  support::TestDirectory m_dir{"sorvo-auth"};
  const fs::path m_home = m_dir.path();
};

const std::map<std::string, std::string> kNothing;

// Compared with stored() as a whole map, so a missing, extra or differently labelled item fails a
// test just as a wrong secret does.
std::map<std::string, std::string> storedPair(const std::string& access,
                                              const std::string& refresh) {
  return {{"Password for 'access_token' on 'sorvo-cli'", access},
          {"Password for 'refresh_token' on 'sorvo-cli'", refresh}};
}

TEST_F(Auth, LoginPollsUntilApprovedAndStoresBothTokens) {
  support::HttpService svc;
  svc.on("POST", "/auth/device/code", Reply{200, deviceCode()});
  // The replies are given in order: the first poll is told to wait, the second gets the tokens.
  // That makes the two calls counted below.
  svc.on("POST", "/auth/device/token", std::vector<Reply>{kPending, kTokens});
  // Standard input is a pipe: no browser task, no "Press Enter".
  const auto r = support::runProgram(sorvo({"auth", "login"}, svc.baseUrl()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "First copy your one-time code: ABCD-EFGH\n"
            "Open https://x.test/device and enter the code.\n"
            "Waiting for approval...\n"
            "Logged in.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stored(), storedPair("acc-1", "ref-1"));
  EXPECT_EQ(svc.callCount("POST", "/auth/device/token"), 2u);
  EXPECT_FALSE(fs::exists(opened()));
}

TEST_F(Auth, SlowDownWidensTheGapBetweenPolls) {
  support::HttpService svc;
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> polls;
  svc.on("POST", "/auth/device/code", Reply{200, deviceCode()});
  svc.on("POST", "/auth/device/token", [&](const support::Received&) {
    std::lock_guard lock(mutex);
    polls.push_back(std::chrono::steady_clock::now());
    // The size is read after the push, so 1 means the first poll, which gets slow_down. The next
    // one gets the tokens and ends the login.
    return polls.size() == 1 ? Reply{400, R"({"error":"slow_down"})"} : kTokens;
  });
  const auto r = support::runProgram(sorvo({"auth", "login"}, svc.baseUrl()));
  EXPECT_EQ(r.status, 0) << r.err;
  std::lock_guard lock(mutex);
  ASSERT_EQ(polls.size(), 2u);
  // 1 s plus 5 s after a slow_down.
  const auto gap = polls[1] - polls[0];
  // About 6 s are expected. The lower bound leaves half a second for timing noise and still rules
  // out the plain 1 s interval; the upper bound is wide for the sake of slow machines.
  EXPECT_GE(gap, 5500ms);
  EXPECT_LT(gap, 30s);
  EXPECT_EQ(stored(), storedPair("acc-1", "ref-1"));
}

TEST_F(Auth, LoginEndsWithoutStoringWhenTheCodeExpiresOrTheNetworkFails) {
  {
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{200, deviceCode()});
    svc.on("POST", "/auth/device/token",
           std::vector<Reply>{kPending, {400, R"({"error":"expired_token"})"}});
    const auto r = support::runProgram(sorvo({"auth", "login"}, svc.baseUrl()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sorvo: login timed out: device code expired\n");
    EXPECT_EQ(r.out.find("Logged in."), std::string::npos);
  }
  {
    // Held by pointer so that the service can be destroyed while the child is still running.
    auto svc = std::make_unique<support::HttpService>();
    svc->on("POST", "/auth/device/code", Reply{200, deviceCode()});
    svc->on("POST", "/auth/device/token", kPending);
    support::Child child(sorvo({"auth", "login"}, svc->baseUrl()));
    // Once a poll has arrived, the device code has been handed out, so the loss of the service
    // hits the polling and not the first request.
    waitForCall(*svc, "POST", "/auth/device/token");
    // The service goes away between two polls.
    svc.reset();
    const auto r = child.wait();
    EXPECT_EQ(r.status, 3) << r.err;
    // rfind with position 0 tests for a prefix. The rest of the message depends on how the
    // connection broke and is left open.
    EXPECT_EQ(r.err.rfind("sorvo: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("Logged in."), std::string::npos);
  }
  // Checked after both blocks, so it covers the expired code and the lost service alike.
  EXPECT_EQ(stored(), kNothing);
}

TEST_F(Auth, CtrlCEndsTheLoginAndStoresNothing) {
  {
    // During the wait for the next poll: the cancelled wait is status 1.
    support::HttpService svc;
    // With 60 s between polls the signal arrives long before the first one is due, which the count
    // of 0 token calls confirms.
    svc.on("POST", "/auth/device/code", Reply{200, deviceCode(kUrl, 60)});
    support::Child child(sorvo({"auth", "login"}, svc.baseUrl()));
    // The signal must wait for this text; sent earlier, it could hit the program while it is
    // starting or asking for the code.
    ASSERT_TRUE(child.waitForStdout("Waiting for approval...\n"));
    child.signal(SIGINT);
    const auto r = child.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sorvo: interrupted\n");
    EXPECT_EQ(svc.callCount("POST", "/auth/device/token"), 0u);
  }
  {
    // During a poll: a request in flight was cut off, status 3.
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{200, deviceCode()});
    // The 20 s delay is longer than the 10 s that waitForCall may take, so the signal comes before
    // the reply. The reply holds good tokens, so a login that ignored the signal would succeed and
    // fail the checks.
    svc.on("POST", "/auth/device/token", Reply{.status = 200, .body = kTokens.body, .delay = 20s});
    support::Child child(sorvo({"auth", "login"}, svc.baseUrl()));
    waitForCall(svc, "POST", "/auth/device/token");
    child.signal(SIGINT);
    const auto r = child.wait();
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out.find("Logged in."), std::string::npos);
  }
  EXPECT_EQ(stored(), kNothing);
}

TEST_F(Auth, OnACharacterDeviceTheBrowserOpensAtOnce) {
  support::HttpService svc;
  svc.on("POST", "/auth/device/code", Reply{200, deviceCode()});
  svc.on("POST", "/auth/device/token", std::vector<Reply>{kPending, kTokens});
  // The null device reports end of file at once, so the browser opens although nobody presses
  // Enter.
  const auto r = support::runProgram(sorvoOnNull({"auth", "login"}, svc.baseUrl()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "First copy your one-time code: ABCD-EFGH\n"
            "Press Enter to open https://x.test/device in your browser, or open it yourself.\n"
            "Waiting for approval...\n"
            "Logged in.\n");
  EXPECT_EQ(r.err, "");
  // The single bar at the end shows that the URL was the one argument passed.
  EXPECT_EQ(openedWith(), "https://x.test/device|");
}

TEST_F(Auth, ABrowserThatCannotBeOpenedIsReportedAndTheLoginGoesOn) {
  struct Case {
    const char* what;
    std::string uri;
    bool withXdgOpen;
    std::string notice;
  };
  // The last two cases keep the fake xdg-open on PATH, so its missing record shows that the
  // address was refused before a program was started, not that there was none to start.
  const Case cases[] = {
      {"xdg-open missing", kUrl, false,
       "Failed to open browser: start xdg-open: no such file or directory\n"
       "Open https://x.test/device manually.\n"},
      // Not a web address: never handed to another program's command line.
      {"an option instead of a URL", "--version", true,
       "Failed to open browser: not an http or https URL: \"--version\"\n"
       "Open --version manually.\n"},
      {"a local file", "file:///etc/passwd", true,
       "Failed to open browser: not an http or https URL: \"file:///etc/passwd\"\n"
       "Open file:///etc/passwd manually.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case stores the same pair, so tokens left from the case before would satisfy the check
    // of stored() even if this login had kept nothing.
    ASSERT_TRUE(s_keyring->clear().ok());
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{200, deviceCode(c.uri)});
    svc.on("POST", "/auth/device/token", std::vector<Reply>{kPending, kTokens});
    auto options = sorvoOnNull({"auth", "login"}, svc.baseUrl());
    // m_home/nothing is an empty directory, so the search for xdg-open finds no program.
    if (!c.withXdgOpen) options.env["PATH"] = (m_home / "nothing").string();
    const auto r = support::runProgram(options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.notice);
    EXPECT_NE(r.out.find("Logged in.\n"), std::string::npos);
    EXPECT_EQ(stored(), storedPair("acc-1", "ref-1"));
    EXPECT_FALSE(fs::exists(opened()));
  }
}

TEST_F(Auth, LogoutRevokesClearsTheTokensAndRemovesTheConfiguration) {
  logIn("acc-9", "ref-9");
  fs::create_directories(configPath().parent_path());
  std::ofstream(configPath()) << "[context]\nworkspace_id = 'W1'\n";
  support::HttpService svc;
  svc.on("POST", "/auth/logout", Reply{204, ""});
  const auto r = support::runProgram(sorvo({"auth", "logout"}, svc.baseUrl()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out.\n");
  EXPECT_EQ(r.err, "");
  // Both tokens from logIn are needed here: the access token authorises the request, and the
  // refresh token in the body names the session to end.
  const auto revoke = svc.requests("POST", "/auth/logout");
  ASSERT_EQ(revoke.size(), 1u);
  EXPECT_EQ(revoke[0].body, R"({"refresh_token":"ref-9"})");
  EXPECT_EQ(revoke[0].header("Authorization"), "Bearer acc-9");
  EXPECT_EQ(stored(), kNothing);
  EXPECT_FALSE(fs::exists(configPath()));
  // Just the file goes; the directory around it stays.
  EXPECT_TRUE(fs::exists(configPath().parent_path()));
}

TEST_F(Auth, LogoutWithNothingStoredSendsNothing) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "plain");
    // Written again in each round, because the logout of the round before has removed the file.
    fs::create_directories(configPath().parent_path());
    std::ofstream(configPath()) << "api_base = 'http://elsewhere'\n";
    support::HttpService svc;
    std::vector<std::string> args = {"auth", "logout"};
    if (quiet) args.push_back("-q");
    const auto r = support::runProgram(sorvo(args, svc.baseUrl()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, quiet ? "" : "Logged out.\n");
    EXPECT_EQ(r.err, "");
    // With no tokens there is no session to revoke, yet the configuration file is still removed.
    EXPECT_TRUE(svc.requests().empty());
    EXPECT_FALSE(fs::exists(configPath()));
  }
}

// The configuration path may name what is not a file of ours: logout
// removes a link, never a device node or a FIFO (made here, never the
// system's own).
TEST_F(Auth, LogoutRemovesALinkButNeverADeviceNodeOrAFifo) {
  const fs::path node = m_home / "null";
  // Making a device node takes privileges. Without them the test stops here instead of passing
  // with nothing tried.
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << "the tests run as root";
  const fs::path fifo = m_home / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = m_home / "link.toml";
  // The link points at the device node and comes last in the loop, so one run shows both that the
  // link goes and that its target stays.
  fs::create_symlink(node, link);
  for (const fs::path& path : {node, fifo, link}) {
    SCOPED_TRACE(path.filename());
    support::HttpService svc;
    support::ProcessOptions options = sorvo({"auth", "logout"}, svc.baseUrl());
    options.env["SORVO_CONFIG"] = path.string();
    // Opening a FIFO that has no other end blocks, so the limit turns a hanging logout into a
    // failure.
    options.timeout = 10s;
    const auto r = support::runProgram(options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Logged out.\n");
  }
  struct stat st {};
  // lstat looks at the path itself. The type and device number together show that the node was
  // neither replaced nor turned into a plain file.
  ASSERT_EQ(::lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  EXPECT_TRUE(fs::is_fifo(fifo));
  // symlink_status does not follow the link; a plain exists would take a link with a missing
  // target for one that is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(Auth, AFailedRevokeIsAWarningAndTheLocalStateIsClearedAnyway) {
  struct Case {
    const char* what;
    bool serviceUp;
    std::string warningStart;
    std::string code = "internal";
  };
  // In the last case the JSON text decodes to "bad", a line feed, an escape, "[2J", a carriage
  // return and "X". Each of the three control characters becomes one blank, which gives "bad  [2J
  // X" with two blanks after "bad".
  const Case cases[] = {
      {"an error status", true, "warning: failed to revoke session: internal (HTTP 500)\n"},
      {"no service", false, "warning: failed to revoke session: "},
      // The service's text reaches the terminal without its control characters.
      {"a code with line breaks and escapes", true,
       "warning: failed to revoke session: bad  [2J X (HTTP 500)\n", "bad\\n\\u001b[2J\\rX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in each round, as the logout at the end of the round before has emptied the keyring.
    logIn("acc-9", "ref-9");
    support::HttpService svc;
    svc.on("POST", "/auth/logout", Reply{500, R"({"code":")" + c.code + R"("})"});
    std::string apiBase = svc.baseUrl();
    if (!c.serviceUp) {
      // Nothing is expected to listen on this port, so the revoke fails to connect. The route set
      // above then stays unused, which allowUncalled permits.
      apiBase = "http://127.0.0.1:1";
      svc.allowUncalled();
    }
    const auto r = support::runProgram(sorvo({"auth", "logout"}, apiBase));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(c.warningStart, 0), 0u) << r.err;
    // Exactly one line break means that the service's text cannot add lines to the warning.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "Logged out.\n");
    EXPECT_EQ(stored(), kNothing);
  }
}

const char* const kUser = R"({"id":"u1","name":"Ada Lovelace","email":"ada@x.test"})";
// W1 is listed twice under different names, and P1 belongs to W2, so a lookup that stops at the
// first match or searches just the selected workspace gives a wrong result.
const char* const kWorkspaces = R"([
  {"id":"W1","name":"Early","projects":[{"id":"P9","name":"Nine"}]},
  {"id":"W2","name":"Second","projects":[{"id":"P1","name":"Engine"}]},
  {"id":"W1","name":"Later","projects":[]}
])";

TEST_F(Auth, StatusShowsTheUserAndTheContextByName) {
  struct Case {
    const char* what;
    std::string config;  // the file's text; empty for no file
    Reply workspaces;
    std::string out;
    // 1 when /user alone is asked, 2 when an identifier in the context has to be looked up through
    // /workspace.
    std::size_t requests;
  };
  const Case cases[] = {
      {"names: the later workspace wins, the project is found in another one",
       "[context]\nworkspace_id = 'W1'\nproject_id = 'P1'\n",
       {200, kWorkspaces},
       "Logged in as Ada Lovelace (ada@x.test)\nWorkspace: Later\nProject:   Engine\n",
       2},
      {"nothing set: no second request",
       "",
       {200, kWorkspaces},
       "Logged in as Ada Lovelace (ada@x.test)\nWorkspace: (not set)\nProject:   (not set)\n",
       1},
      {"an unlisted project shows its identifier",
       "[context]\nproject_id = 'P404'\n",
       {200, kWorkspaces},
       "Logged in as Ada Lovelace (ada@x.test)\nWorkspace: (not set)\nProject:   P404\n",
       2},
      {"without the list, the identifiers",
       "[context]\nworkspace_id = 'W1'\nproject_id = 'P1'\n",
       {500, R"({"code":"internal"})"},
       "Logged in as Ada Lovelace (ada@x.test)\nWorkspace: W1\nProject:   P1\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the file of the case before, so that an empty config really means no file.
    fs::remove(configPath());
    if (!c.config.empty()) {
      fs::create_directories(configPath().parent_path());
      std::ofstream(configPath()) << c.config;
    }
    support::HttpService svc;
    // The case with nothing set does not ask for /workspace, so that route may stay unused.
    svc.allowUncalled();
    svc.on("GET", "/user", Reply{200, kUser});
    svc.on("GET", "/workspace", c.workspaces);
    // The full text is expected in spite of -q.
    auto options = sorvo({"auth", "status", "-q"}, svc.baseUrl());
    // The token comes from the environment, so no sign-in through the keyring is needed first.
    options.env["SORVO_TOKEN"] = "env-token";
    const auto r = support::runProgram(options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(svc.requests().size(), c.requests);
    EXPECT_EQ(svc.requests().at(0).header("Authorization"), "Bearer env-token");
  }
}

TEST_F(Auth, StatusJsonIsTheRawUserAndNotLoggedInIsStatus2) {
  fs::create_directories(configPath().parent_path());
  std::ofstream(configPath()) << "[context]\nworkspace_id = 'W1'\n";
  support::HttpService svc;
  // The body ends in two line breaks and the output must end in exactly one.
  svc.on("GET", "/user", Reply{200, std::string(kUser) + "\n\n"});
  auto options = sorvo({"--json", "auth", "status"}, svc.baseUrl());
  options.env["SORVO_TOKEN"] = "env-token";
  const auto json = support::runProgram(options);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, std::string(kUser) + "\n");
  // A workspace is configured, but JSON output needs no names, so the list is not requested.
  EXPECT_EQ(svc.requests().size(), 1u);

  // Nothing in the keyring and no SORVO_TOKEN.
  const auto none = support::runProgram(sorvo({"auth", "status"}, svc.baseUrl()));
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "sorvo: not logged in: run `sorvo auth login`\n");
  // Still the one request of the JSON run: without a token the command fails before it contacts
  // the service.
  EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
}  // namespace sorvo
