#include "credentials/session_bus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "process/spawn.hpp"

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

// dbus-launch detaches the bus daemon from its standard output, so reading
// to the end lets it finish its output and ends when it exits.
errors::Result<std::string> launchBus(const std::string& program) {
  SORVO_TRY_ASSIGN(const process::Spawned launched,
                   process::spawn({.program = program, .captureStdout = true}));
  const std::string line = launched.out.substr(0, launched.out.find('\n'));
  if (auto address = parseAddressLine(line); address && !address->empty()) return *address;
  return errors::message(program + " printed no session bus address");
}

}  // namespace

BusLookup BusLookup::fromEnvironment(const process::LookupEnv& env) {
  BusLookup lookup;
  if (std::string v = env("DBUS_SESSION_BUS_ADDRESS"); !v.empty()) lookup.envAddress = v;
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

}  // namespace sorvo::credentials
