#include "credentials/session_bus.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "credentials/bus.hpp"
#include "support/secret_process.hpp"

namespace sorvo::credentials {
namespace {

using support::TempDir;

// Serves as the content of the machine-id file, as part of the session file's name and as the
// argument expected by dbus-launch, so the three agree.
constexpr const char* kMachineId = "0123456789abcdef0123456789abcdef";

// A pid that belonged to a process that has ended.
pid_t endedPid() {
  const pid_t pid = ::fork();
  // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
  // test process, which would otherwise print twice.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  // The child has been reaped by now; an unreaped zombie would still count as an existing pid.
  return pid;
}

// A listening unix socket, closed with the object.
class Listener {
 public:
  explicit Listener(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds, so the last byte of the zeroed struct
    // stays as the terminator.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // bind creates the socket's file at `path`; closing the descriptor later does not remove that
    // file.
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  }
  ~Listener() { ::close(m_fd); }

 private:
  int m_fd;
};

// A home, a runtime directory standing for /run/user/<uid> and another for
// $XDG_RUNTIME_DIR, a machine id file and a dbus-launch that records its
// arguments; the lookup starts with none of them holding a bus.
class SessionBusLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create("sorvo-bus-lookup");
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    m_dir.emplace(std::move(*dir));
    for (const std::string& d : {root() + "/user", root() + "/xdg", root() + "/home"}) {
      ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    }
    write(root() + "/machine-id", std::string(kMachineId) + "\n");
    launchPrints(
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/launched,guid=1\\nDBUS_SESSION_BUS_PID=42\\n");
    m_lookup.xdgRuntimeDir = root() + "/xdg";
    m_lookup.runtimeDir = root() + "/user";
    m_lookup.home = root() + "/home";
    m_lookup.machineIdFiles = {root() + "/no-such-id", root() + "/machine-id"};
    m_lookup.dbusLaunch = root() + "/dbus-launch";
  }

  std::string root() const { return m_dir->path(); }

  // Creates missing parent directories, which sessionFile paths need, and replaces earlier
  // content. The temporary stream is closed at the end of its statement, so the text is on disk
  // before the mode is set.
  void write(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // dbus-launch becomes a script that records its arguments and prints `output`.
  void launchPrints(const std::string& output) {
    // `>>` keeps one log line per start, even after the script is rewritten. `output` is a printf
    // format inside single quotes, so it must hold no single quote and no stray `%`.
    write(root() + "/dbus-launch",
          "#!/bin/sh\necho \"$@\" >> '" + launchLog() + "'\nprintf '" + output + "'\n", 0700);
  }
  std::string launchLog() const { return root() + "/launched"; }
  // Gives an empty string when the log does not exist, which is how tests see that dbus-launch
  // never ran.
  std::string launchedWith() const {
    std::ifstream in(launchLog());
    std::string all, line;
    while (std::getline(in, line)) all += line + "\n";
    return all;
  }

  std::string sessionFile(const std::string& display) const {
    return root() + "/home/.dbus/session-bus/" + kMachineId + "-" + display;
  }

  // Optional because the directory is made in SetUp, where a failure can be asserted.
  std::optional<TempDir> m_dir;
  BusLookup m_lookup;
};

// Only the xdg socket exists here, so an empty, `autolaunch:` or unset variable must all lead to
// it.
TEST_F(SessionBusLookup, EnvironmentAddressWinsUnlessEmptyOrAutolaunch) {
  Listener xdg(root() + "/xdg/bus");
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {"unix:path=/env/bus", "unix:path=/env/bus"},
      {"", "unix:path=" + root() + "/xdg/bus"},
      {"autolaunch:", "unix:path=" + root() + "/xdg/bus"},
      {std::nullopt, "unix:path=" + root() + "/xdg/bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    m_lookup.envAddress = c.env;
    auto address = locateSessionBus(m_lookup);
    ASSERT_TRUE(address.ok()) << address.error().message();
    EXPECT_EQ(*address, c.expected);
  }
  EXPECT_EQ(launchedWith(), "");
}

// Each place is taken only when every place before it holds nothing.
TEST_F(SessionBusLookup, PlacesAreTriedInTheOrderOfTheSessionsOwnTools) {
  // Works from the last place to the first: each step adds a place of higher rank while the lower
  // ones stay, so a changed answer proves the order.
  m_lookup.display = ":7";
  // Returns an empty string on failure, so the comparison that follows fails too and the later
  // steps still run.
  auto locate = [this] {
    auto address = locateSessionBus(m_lookup);
    EXPECT_TRUE(address.ok()) << address.error().message();
    return address.ok() ? *address : std::string();
  };
  EXPECT_EQ(locate(), "unix:path=/launched,guid=1");
  EXPECT_EQ(launchedWith(), std::string("--autolaunch=") + kMachineId + " --close-stderr\n");

  // The test's own pid belongs to a running process, so the file counts as naming a live bus.
  write(sessionFile("7"), "# the display's bus\nDBUS_SESSION_BUS_ADDRESS=unix:path=/display7\n" +
                              ("DBUS_SESSION_BUS_PID=" + std::to_string(::getpid())) + "\n");
  EXPECT_EQ(locate(), "unix:path=/display7");

  // The single quotes and the closing semicolon are shell syntax; the expected address has
  // neither.
  write(root() + "/user/dbus-session",
        "# written by the session\nDBUS_SESSION_BUS_ADDRESS='unix:path=/from/file,guid=ab';\n");
  EXPECT_EQ(locate(), "unix:path=/from/file,guid=ab");

  Listener user(root() + "/user/bus");
  EXPECT_EQ(locate(), "unix:path=" + root() + "/user/bus");

  Listener xdg(root() + "/xdg/bus");
  EXPECT_EQ(locate(), "unix:path=" + root() + "/xdg/bus");
  // Only the first lookup had to start dbus-launch.
  EXPECT_EQ(launchedWith(), std::string("--autolaunch=") + kMachineId + " --close-stderr\n");
}

TEST_F(SessionBusLookup, DisplaySessionFileWhoseBusHasGoneIsPassedOver) {
  m_lookup.display = "localhost:7.0";
  write(sessionFile("7"), "DBUS_SESSION_BUS_ADDRESS=unix:path=/gone\nDBUS_SESSION_BUS_PID=" +
                              std::to_string(endedPid()) + "\n");
  auto address = locateSessionBus(m_lookup);
  ASSERT_TRUE(address.ok()) << address.error().message();
  EXPECT_EQ(*address, "unix:path=/launched,guid=1");
}

TEST_F(SessionBusLookup, WithoutADisplayNothingIsStartedAndNoBusIsAnOsError) {
  write(root() + "/home/.dbus/session-bus/" + std::string(kMachineId) + "-0",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/display0\n");
  struct Case {
    std::optional<std::string> env;
    std::string xdg;
    std::string message;
  };
  const std::string userBus = root() + "/user/bus";
  const Case cases[] = {
      {std::nullopt, root() + "/xdg",
       "connect to the session bus: DBUS_SESSION_BUS_ADDRESS is not set and neither "
       "$XDG_RUNTIME_DIR/bus nor " +
           userBus + " exists"},
      {std::nullopt, "",
       "connect to the session bus: DBUS_SESSION_BUS_ADDRESS is not set and " + userBus +
           " does not exist"},
      {std::nullopt, root() + "/user",
       "connect to the session bus: DBUS_SESSION_BUS_ADDRESS is not set and " + userBus +
           " does not exist"},
      {"autolaunch:", "",
       "connect to the session bus: DBUS_SESSION_BUS_ADDRESS asks for autolaunch without an X "
       "display and " +
           userBus + " does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    m_lookup.envAddress = c.env;
    m_lookup.xdgRuntimeDir = c.xdg;
    auto missing = locateSessionBus(m_lookup);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), c.message);
    EXPECT_EQ(missing.error().kind(), errors::Kind::Os);
    EXPECT_EQ(missing.error().osErrno(), ENOENT);
  }
  EXPECT_EQ(launchedWith(), "");
}

TEST_F(SessionBusLookup, DisplayWithoutABusIsAnOsErrorOnceDbusLaunchGivesNone) {
  m_lookup.display = ":3";
  // The output has no DBUS_SESSION_BUS_ADDRESS line, so there is no address to take from it.
  launchPrints("Autolaunch error: X11 initialization failed.\\n");
  auto failed = locateSessionBus(m_lookup);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "connect to the session bus: dbus-launch found no bus for the X display and could "
            "start none");
  EXPECT_EQ(failed.error().osErrno(), ENOENT);

  m_lookup.dbusLaunch = root() + "/no-such-dbus-launch";
  auto notInstalled = locateSessionBus(m_lookup);
  ASSERT_FALSE(notInstalled.ok());
  EXPECT_EQ(notInstalled.error().osErrno(), ENOENT);

  // dbus-launch names its files by the machine id: without one it is not asked.
  m_lookup.dbusLaunch = root() + "/dbus-launch";
  m_lookup.machineIdFiles = {root() + "/no-such-id"};
  auto noId = locateSessionBus(m_lookup);
  ASSERT_FALSE(noId.ok());
  EXPECT_EQ(noId.error().osErrno(), ENOENT);
  // One line for three lookups: the second had no program to start and the third stopped for want
  // of a machine id.
  EXPECT_EQ(launchedWith(), std::string("--autolaunch=") + kMachineId + " --close-stderr\n");
}

TEST(SessionFileDisplay, DropsTheScreenAndTheLocalHost) {
  // ":0.1" loses its screen and gives "0"; "localhost:10.0" loses its host as well, while
  // "host.example:10.0" keeps it and gives "host.example:10". The result becomes part of a file
  // name, so a display with slashes gives nothing, like one without a colon or a number.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {":0", "0"},
      {":0.1", "0"},
      {"localhost:10.0", "10"},
      {"localhost.localdomain:2", "2"},
      {"host.example:10.0", "host.example:10"},
      {"", std::nullopt},
      {"nocolon", std::nullopt},
      {":", std::nullopt},
      {"../../x:1", std::nullopt},
  };
  for (const auto& [display, expected] : cases) {
    SCOPED_TRACE(display);
    EXPECT_EQ(sessionFileDisplay(display), expected);
  }
}

// The directory exists but the socket file does not, so the text of ENOENT ends the message.
TEST(SessionBus, ConnectingWhereNobodyListensIsAnOsError) {
  auto dir = TempDir::create("sorvo-bus-connect");
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  auto refused = Bus::connect("unix:path=" + dir->path() + "/nobody-listens");
  ASSERT_FALSE(refused.ok());
  ASSERT_NE(errors::find(refused.error(), errors::Kind::Os), nullptr);
  EXPECT_EQ(refused.error().message(), "connect to the session bus: no such file or directory");
}

}  // namespace
}  // namespace sorvo::credentials
