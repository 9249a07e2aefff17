#include "credentials/session_bus.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "credentials/bus.hpp"
#include "support/secret_process.hpp"

namespace sorvo::credentials {
namespace {

using support::TempDir;

class SessionBusLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create("sorvo-bus-lookup");
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    m_dir.emplace(std::move(*dir));
    ASSERT_EQ(::mkdir(runtimeDir().c_str(), 0700), 0);
  }
  std::string runtimeDir() const { return m_dir->path() + "/run"; }

  void write(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // A program that prints what dbus-launch prints and starts nothing.
  std::string fakeLaunch(const std::string& output) {
    const std::string path = m_dir->path() + "/dbus-launch";
    write(path, "#!/bin/sh\nprintf '" + output + "'\n", 0700);
    return path;
  }

  std::string missingProgram() const { return m_dir->path() + "/no-such-dbus-launch"; }

  std::optional<TempDir> m_dir;
};

TEST_F(SessionBusLookup, EnvironmentAddressWinsUnlessEmptyOrAutolaunch) {
  const std::string launch = fakeLaunch("DBUS_SESSION_BUS_ADDRESS=unix:path=/launched\\n");
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {"unix:path=/env/bus", "unix:path=/env/bus"},
      {"", "unix:path=/launched"},
      {"autolaunch:", "unix:path=/launched"},
      {std::nullopt, "unix:path=/launched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    auto address = locateSessionBus({c.env, runtimeDir(), launch});
    ASSERT_TRUE(address.ok()) << address.error().message();
    EXPECT_EQ(*address, c.expected);
  }
}

TEST_F(SessionBusLookup, RuntimeSocketComesBeforeTheSessionFile) {
  write(runtimeDir() + "/dbus-session",
        "# written by the session\nDBUS_SESSION_BUS_ADDRESS='unix:path=/from/file,guid=ab';\n");
  const std::string launch = missingProgram();
  auto fromFile = locateSessionBus({std::nullopt, runtimeDir(), launch});
  ASSERT_TRUE(fromFile.ok()) << fromFile.error().message();
  EXPECT_EQ(*fromFile, "unix:path=/from/file,guid=ab");

  const std::string socketPath = runtimeDir() + "/bus";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto fromSocket = locateSessionBus({std::nullopt, runtimeDir(), launch});
  ::close(fd);
  ASSERT_TRUE(fromSocket.ok()) << fromSocket.error().message();
  EXPECT_EQ(*fromSocket, "unix:path=" + socketPath);
}

TEST_F(SessionBusLookup, DbusLaunchAddressIsTakenFromItsFirstLine) {
  const std::string launch = fakeLaunch(
      "DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-x,guid=12\\nDBUS_SESSION_BUS_PID=42\\n");
  auto address = locateSessionBus({std::nullopt, "", launch});
  ASSERT_TRUE(address.ok()) << address.error().message();
  EXPECT_EQ(*address, "unix:abstract=/tmp/dbus-x,guid=12");

  auto garbled = locateSessionBus({std::nullopt, "", fakeLaunch("no display\\n")});
  EXPECT_FALSE(garbled.ok());
}

TEST_F(SessionBusLookup, NoBusAnywhereIsAnOsError) {
  auto missing = locateSessionBus({std::nullopt, runtimeDir(), missingProgram()});
  ASSERT_FALSE(missing.ok());
  const errors::Error* os = errors::find(missing.error(), errors::Kind::Os);
  ASSERT_NE(os, nullptr) << missing.error().message();
  EXPECT_EQ(os->osErrno(), ENOENT);

  auto refused = Bus::connect("unix:path=" + runtimeDir() + "/nobody-listens");
  ASSERT_FALSE(refused.ok());
  ASSERT_NE(errors::find(refused.error(), errors::Kind::Os), nullptr);
  EXPECT_EQ(refused.error().message(), "connect to the session bus: no such file or directory");
}

}  // namespace
}  // namespace sorvo::credentials
