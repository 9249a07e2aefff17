// The keyring where users really run sorvo: over SSH or in a container with
// no session bus at all, beside a keyring that says no, and beside one that
// never answers. Every run carries a marker in its environment, and nothing
// it started may remain once it has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/http_service.hpp"
#include "support/keyring.hpp"
#include "support/marked_processes.hpp"
#include "support/process.hpp"
#include "support/silent_secret_service.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUserBus = "/run/user/" + std::to_string(::getuid()) + "/bus";
const char* const kUser = R"({"id":"u1","name":"Ada Lovelace","email":"ada@x.test"})";

std::string machineId() {
  std::string id;
  std::ifstream("/etc/machine-id") >> id;
  if (id.empty()) std::ifstream("/var/lib/dbus/machine-id") >> id;
  return id;
}

class KeyringSession : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m_home / "run"); }
  // Whatever a failed check left running goes with the test.
  void TearDown() override { m_marker.killAll(); }

  // What `env -i HOME=$h XDG_RUNTIME_DIR=$h/run PATH=/usr/bin:/bin
  // SORVO_API_BASE=...` leaves a run, plus the marker and `changes`.
  support::ProcessOptions sorvo(std::vector<std::string> args,
                                const support::Vars& changes = {}) const {
    support::Vars env = {{"HOME", m_home.string()},
                         {"XDG_RUNTIME_DIR", (m_home / "run").string()},
                         {"PATH", "/usr/bin:/bin"},
                         {"SORVO_API_BASE", m_service.baseUrl()},
                         {m_marker.name(), m_marker.value()}};
    for (const auto& [name, value] : changes) env[name] = value;
    return {.program = support::sorvoBinary(),
            .args = std::move(args),
            .env = std::move(env),
            .timeout = 60s};
  }

  void expectNothingLeftRunning() const {
    const auto left = m_marker.remainingAfter(3s);
    EXPECT_TRUE(left.empty()) << "still running: " << support::describe(left);
  }

  support::TestDirectory m_dir{"sorvo-keyring-session"};
  const fs::path m_home = m_dir.path();
  support::ProcessMarker m_marker;
  support::HttpService m_service;
};

TEST_F(KeyringSession, NoSessionBusFailsAtOnceAndStartsNothing) {
  struct stat st {};
  if (::stat(kUserBus.c_str(), &st) == 0)
    GTEST_SKIP() << "this user has a session bus: " << kUserBus;
  struct Case {
    std::vector<std::string> args;
    support::Vars changes;
    std::string err;
  };
  // Each line says what to do without a bus.
  const std::string advice =
      " (sorvo keeps its tokens in the desktop keyring on the session bus: set SORVO_TOKEN to "
      "work without one, or start one as sorvo(1) shows under KEYRING)\n";
  const std::string noBus =
      "sorvo: connect to the session bus: DBUS_SESSION_BUS_ADDRESS is not set and neither "
      "$XDG_RUNTIME_DIR/bus nor " +
      kUserBus + " exists" + advice;
  const Case cases[] = {
      {{"auth", "status"}, {}, noBus},
      {{"auth", "logout"}, {}, noBus},
      {{"auth", "status"},
       {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}},
       "sorvo: connect to the session bus: DBUS_SESSION_BUS_ADDRESS asks for autolaunch "
       "without an X display and neither $XDG_RUNTIME_DIR/bus nor " +
           kUserBus + " exists" + advice},
      {{"auth", "status"},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_home / "run" / "gone").string()}},
       "sorvo: connect to the session bus: no such file or directory" + advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + (c.changes.empty() ? "" : " with " + c.changes.begin()->second));
    // A second run finds nothing the first one left: both fail the same way.
    for (int run = 0; run < 2; ++run) {
      const auto r = support::runProgram(sorvo(c.args, c.changes));
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      expectNothingLeftRunning();
    }
  }
  EXPECT_TRUE(m_service.requests().empty());
}

TEST_F(KeyringSession, RealKeyringRunsLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::optional<support::TestKeyring::Lock> keyring;  // nullopt: a bus without one
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"unlocked", support::TestKeyring::Lock::Unlocked, 2,
       "sorvo: not logged in: run `sorvo auth login`\n"},
      {"locked, its prompt dismissed", support::TestKeyring::Lock::Locked, 1,
       "sorvo: failed to unlock correct collection "
       "'/org/freedesktop/secrets/collection/login'\n"},
      {"absent", std::nullopt, 1,
       "sorvo: The name org.freedesktop.secrets was not provided by any .service files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<support::TestKeyring> keyring;
    std::unique_ptr<support::PrivateBus> bare;
    std::string address;
    if (c.keyring) {
      auto started = support::TestKeyring::start(*c.keyring);
      ASSERT_TRUE(started.ok()) << started.error().message();
      keyring = std::move(*started);
      address = keyring->busAddress();
    } else {
      auto started = support::PrivateBus::start();
      ASSERT_TRUE(started.ok()) << started.error().message();
      bare = std::move(*started);
      address = bare->address();
    }
    const auto r =
        support::runProgram(sorvo({"auth", "status"}, {{"DBUS_SESSION_BUS_ADDRESS", address}}));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    expectNothingLeftRunning();
  }
}

// Each call the keyring leaves unanswered would hold the run for 25 s; the
// first signal ends it as a request cut off, with one failure line.
TEST_F(KeyringSession, SignalEndsTheWaitForAKeyringThatNeverAnswers) {
  struct Case {
    int signal;
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{SIGINT, {"auth", "status"}}, Case{SIGTERM, {"auth", "logout"}}}) {
    SCOPED_TRACE(c.args.back());
    auto silent = support::SilentSecretService::start();
    ASSERT_TRUE(silent.ok()) << silent.error().message();
    const auto started = std::chrono::steady_clock::now();
    support::Child child(sorvo(c.args, {{"DBUS_SESSION_BUS_ADDRESS", (*silent)->busAddress()}}));
    auto asked = (*silent)->nextCall(20s);
    ASSERT_TRUE(asked.ok()) << asked.error().message();
    EXPECT_EQ(*asked, "Get");
    child.signal(c.signal);
    const auto r = child.wait();
    // Generous: far below the 25 s of an unanswered call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sorvo: call Get: interrupted\n");
    expectNothingLeftRunning();
  }
}

// With an X display the bus belongs to the display's session: the first run
// has dbus-launch register one for it, later runs share that one, and it ends
// with the display. The bus activates a scripted Secret Service that holds a
// token, so the runs succeed whatever keyring the machine has.
TEST_F(KeyringSession, DisplayBusIsStartedOnceSharedAndEndsWithTheDisplay) {
  const fs::path services = m_home / "data" / "dbus-1" / "services";
  fs::create_directories(services);
  const fs::path script = m_home / "secrets.sh";
  std::ofstream(script)
      << "#!/bin/sh\n"
         "DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-$DBUS_STARTER_ADDRESS}\n"
         "export DBUS_SESSION_BUS_ADDRESS\n"
         "exec /usr/bin/python3 '"
      << fs::absolute(support::secretScriptsDir()).string()
      << "/fake_secret_service.py' --seed access_token=from-display\n";
  std::ofstream(services / "org.freedesktop.secrets.service")
      << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh " << script.string() << "\n";

  // Xvfb picks a display nobody uses and prints its number.
  auto xvfb = support::ChildProcess::spawn(
      {.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp"},
       .env = support::cleanEnvironment({}),
       .captureStdout = true,
       .stderrFile = (m_home / "xvfb.log").string()});
  ASSERT_TRUE(xvfb.ok()) << xvfb.error().message();
  auto display = xvfb->readLine(20s);
  ASSERT_TRUE(display.ok()) << display.error().message();

  m_service.on("GET", "/user", support::Reply{200, kUser});
  const support::Vars changes = {{"DISPLAY", ":" + *display},
                                 {"XDG_DATA_HOME", (m_home / "data").string()}};
  auto busDaemons = [this] {
    std::vector<pid_t> pids;
    for (const auto& [pid, name] : m_marker.processes()) {
      if (name == "dbus-daemon") pids.push_back(pid);
    }
    return pids;
  };
  std::vector<pid_t> first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    const auto r = support::runProgram(sorvo({"auth", "status"}, changes));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (run == 0) first = busDaemons();
    EXPECT_EQ(first.size(), 1u) << support::describe(m_marker.processes());
    EXPECT_EQ(busDaemons(), first);
  }
  const auto requests = m_service.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization"), "Bearer from-display");
  }
  // Where tools without access to the display find the display's bus.
  EXPECT_TRUE(fs::exists(m_home / ".dbus" / "session-bus" / (machineId() + "-" + *display)));

  // The bus and dbus-launch's watcher of the display go with it. The
  // scripted service is the test's own and does not notice its bus has gone
  // (TearDown ends it).
  xvfb->stop();
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  auto left = m_marker.processes();
  auto onlyTheScript = [&left] {
    return std::all_of(left.begin(), left.end(),
                       [](const auto& p) { return p.second == "python3"; });
  };
  while (!onlyTheScript() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    left = m_marker.processes();
  }
  EXPECT_TRUE(onlyTheScript()) << "still running after the display ended: "
                               << support::describe(left);
}

}  // namespace
}  // namespace sorvo
