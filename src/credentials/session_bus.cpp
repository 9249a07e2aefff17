#include "credentials/session_bus.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>

#include "process/spawn.hpp"

namespace sorvo::credentials {
namespace {

constexpr std::string_view kAddressVariable = "DBUS_SESSION_BUS_ADDRESS=";
constexpr std::string_view kPidVariable = "DBUS_SESSION_BUS_PID=";

bool usableAddress(const std::string& address) {
  return !address.empty() && address.rfind("autolaunch:", 0) != 0;
}

bool isSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// What a dbus-session file says: the bus address and, when given, the pid of
// the bus daemon.
struct SessionFile {
  std::optional<std::string> address;
  std::optional<pid_t> pid;
};

// The address line of a dbus-session file is an assignment, or else the
// first line that looks like an address on its own.
SessionFile readSessionFile(const std::string& path) {
  SessionFile file;
  std::ifstream in(path);
  if (!in) return file;
  std::string line;
  std::optional<std::string> bare;
  while (std::getline(in, line)) {
    if (auto address = parseAddressLine(line)) {
      if (!file.address) file.address = address;
    } else if (line.rfind(kPidVariable, 0) == 0) {
      long pid = 0;
      const char* begin = line.data() + kPidVariable.size();
      const char* end = line.data() + line.size();
      if (auto [p, ec] = std::from_chars(begin, end, pid); ec == std::errc() && pid > 0) {
        file.pid = pid_t(pid);
      }
    } else if (!bare && line.find(':') != std::string::npos &&
               line.find('=') != std::string::npos && line.find(' ') == std::string::npos) {
      bare = line;
    }
  }
  if (!file.address) file.address = bare;
  return file;
}

bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The machine id as dbus-launch names its files by it: 32 hex digits.
std::optional<std::string> machineId(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    std::ifstream in(path);
    std::string id;
    if (!(in >> id) || id.size() != 32) continue;
    if (id.find_first_not_of("0123456789abcdef") == std::string::npos) return id;
  }
  return std::nullopt;
}

// dbus-launch detaches the bus daemon (and, for --autolaunch, the
// babysitter that ends it with the display) from its standard output, so
// reading to the end ends when dbus-launch exits.
errors::Result<std::optional<std::string>> autolaunch(const std::string& program,
                                                      const std::string& id) {
  SORVO_TRY_ASSIGN(const process::Spawned launched,
                   process::spawn({.program = program,
                                   .args = {"--autolaunch=" + id, "--close-stderr"},
                                   .captureStdout = true}));
  const std::string line = launched.out.substr(0, launched.out.find('\n'));
  if (auto address = parseAddressLine(line); address && usableAddress(*address)) return address;
  return std::optional<std::string>();
}

// The failure when no bus was found: the places looked at, by name only
// (their values come from outside and stay off the failure line).
errors::Error noSessionBus(const BusLookup& lookup, bool triedDisplay) {
  std::string text = "connect to the session bus: ";
  if (triedDisplay) {
    text += "dbus-launch found no bus for the X display and could start none";
  } else {
    const bool autolaunchOnly = lookup.envAddress && !lookup.envAddress->empty();
    text += autolaunchOnly ? "DBUS_SESSION_BUS_ADDRESS asks for autolaunch without an X display"
                           : "DBUS_SESSION_BUS_ADDRESS is not set";
    const std::string userBus = lookup.runtimeDir + "/bus";
    if (!lookup.xdgRuntimeDir.empty() && lookup.xdgRuntimeDir != lookup.runtimeDir) {
      text += " and neither $XDG_RUNTIME_DIR/bus nor " + userBus + " exists";
    } else {
      text += " and " + userBus + " does not exist";
    }
  }
  return errors::Error(errors::Kind::Os, std::move(text), nullptr, ENOENT);
}

}  // namespace

BusLookup BusLookup::fromEnvironment(const process::LookupEnv& env) {
  BusLookup lookup;
  if (std::string v = env("DBUS_SESSION_BUS_ADDRESS"); !v.empty()) lookup.envAddress = v;
  lookup.xdgRuntimeDir = env("XDG_RUNTIME_DIR");
  lookup.runtimeDir = "/run/user/" + std::to_string(::getuid());
  lookup.home = env("HOME");
  lookup.display = env("DISPLAY");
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

std::optional<std::string> sessionFileDisplay(const std::string& display) {
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string name = display.substr(0, display.find('.', colon));
  for (std::string_view local : {":", "localhost:", "localhost.localdomain:"}) {
    if (name.rfind(local, 0) == 0) {
      name.erase(0, local.size());
      break;
    }
  }
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return name;
}

errors::Result<std::string> locateSessionBus(const BusLookup& lookup, std::string* how) {
  auto from = [how](std::string source) {
    if (how) *how = std::move(source);
  };
  if (lookup.envAddress && usableAddress(*lookup.envAddress)) {
    from("DBUS_SESSION_BUS_ADDRESS");
    return *lookup.envAddress;
  }
  for (const std::string* dir : {&lookup.xdgRuntimeDir, &lookup.runtimeDir}) {
    if (!dir->empty() && isSocket(*dir + "/bus")) {
      from(dir == &lookup.xdgRuntimeDir ? "the socket in $XDG_RUNTIME_DIR"
                                        : "the user's runtime directory");
      return "unix:path=" + *dir + "/bus";
    }
  }
  if (!lookup.runtimeDir.empty()) {
    if (auto address = readSessionFile(lookup.runtimeDir + "/dbus-session").address;
        address && usableAddress(*address)) {
      from(lookup.runtimeDir + "/dbus-session");
      return *address;
    }
  }
  // Only a display gives a bus that outlives this run a use: started
  // anywhere else, it would serve this run alone and then linger.
  const auto display = sessionFileDisplay(lookup.display);
  const auto id = machineId(lookup.machineIdFiles);
  if (!display || !id) return noSessionBus(lookup, false);
  if (!lookup.home.empty()) {
    const SessionFile file =
        readSessionFile(lookup.home + "/.dbus/session-bus/" + *id + "-" + *display);
    // A file outlives its bus when the display's session ended without
    // removing it; dbus-launch then starts the display a new one.
    if (file.address && usableAddress(*file.address) && (!file.pid || processExists(*file.pid))) {
      from("the session file dbus-launch keeps for the X display");
      return *file.address;
    }
  }
  SORVO_TRY_ASSIGN(const std::optional<std::string> launched, autolaunch(lookup.dbusLaunch, *id));
  if (!launched) return noSessionBus(lookup, true);
  from("dbus-launch --autolaunch for the X display");
  return *launched;
}

}  // namespace sorvo::credentials
