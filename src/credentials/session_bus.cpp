#include "credentials/session_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

extern char** environ;

namespace sorvo::credentials {
namespace {

constexpr std::string_view kAddressVariable = "DBUS_SESSION_BUS_ADDRESS=";

bool usableAddress(const std::string& address) {
  return !address.empty() && address.rfind("autolaunch:", 0) != 0;
}

bool isSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The address line of a dbus-session file: an assignment, or else the first
// line that looks like an address on its own.
std::optional<std::string> addressFromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::optional<std::string> bare;
  while (std::getline(in, line)) {
    if (auto address = parseAddressLine(line)) return address;
    if (!bare && line.find(':') != std::string::npos && line.find('=') != std::string::npos &&
        line.find(' ') == std::string::npos) {
      bare = line;
    }
  }
  return bare;
}

// The first line of everything written to `fd`. Reading to the end lets the
// program finish its output instead of dying of a broken pipe; dbus-launch
// detaches the bus from its standard output, so the end comes when it exits.
std::string readFirstLine(int fd) {
  std::string out;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, size_t(n));
  }
  return out.substr(0, out.find('\n'));
}

errors::Result<std::string> launchBus(const std::string& program) {
  const std::string what = "start " + program;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errors::fromErrno(errno, what);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The entry blocks SIGINT and SIGTERM; the bus daemon must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int err = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (err != 0) {
    ::close(fds[0]);
    return errors::fromErrno(err, what);
  }
  const std::string line = readFirstLine(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (auto address = parseAddressLine(line); address && !address->empty()) return *address;
  return errors::message(program + " printed no session bus address");
}

}  // namespace

BusLookup BusLookup::fromEnvironment() {
  BusLookup lookup;
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) lookup.envAddress = v;
  lookup.runtimeDir = "/run/user/" + std::to_string(::getuid());
  lookup.dbusLaunch = "dbus-launch";
  return lookup;
}

std::optional<std::string> parseAddressLine(const std::string& line) {
  if (line.rfind(kAddressVariable, 0) != 0) return std::nullopt;
  std::string value = line.substr(kAddressVariable.size());
  while (!value.empty() && (value.back() == ';' || value.back() == '\r' || value.back() == ' ')) {
    value.pop_back();
  }
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

errors::Result<std::string> locateSessionBus(const BusLookup& lookup) {
  if (lookup.envAddress && usableAddress(*lookup.envAddress)) return *lookup.envAddress;
  if (!lookup.runtimeDir.empty()) {
    const std::string socket = lookup.runtimeDir + "/bus";
    if (isSocket(socket)) return "unix:path=" + socket;
    if (auto address = addressFromFile(lookup.runtimeDir + "/dbus-session");
        address && usableAddress(*address)) {
      return *address;
    }
  }
  return launchBus(lookup.dbusLaunch);
}

errors::Result<Bus*> sharedSessionBus() {
  static std::unique_ptr<Bus> shared;
  if (shared) return shared.get();
  SORVO_TRY_ASSIGN(const std::string address, locateSessionBus(BusLookup::fromEnvironment()));
  SORVO_TRY_ASSIGN(shared, Bus::connect(address));
  return shared.get();
}

}  // namespace sorvo::credentials
