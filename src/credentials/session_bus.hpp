// Finding and opening the user's session bus.
#pragma once

#include <optional>
#include <string>

#include "errors/result.hpp"
#include "process/stream.hpp"

namespace sorvo::credentials {

// Where to look for the session bus. fromEnvironment() gives the real
// places; tests substitute their own so no machine state leaks in.
struct BusLookup {
  std::optional<std::string> envAddress;  // DBUS_SESSION_BUS_ADDRESS, if set
  std::string runtimeDir;                 // "/run/user/<uid>"
  std::string dbusLaunch;                 // the program started as a last resort

  // The places named by the environment as `lookup` reports it (an empty
  // DBUS_SESSION_BUS_ADDRESS counts as unset) and the user's runtime directory.
  static BusLookup fromEnvironment(const process::LookupEnv& lookup);
};

// The session bus address: DBUS_SESSION_BUS_ADDRESS unless empty or
// "autolaunch:", else the "bus" socket in the runtime directory if it exists,
// else the address line of its "dbus-session" file, else the address that a
// newly started dbus-launch prints. Failing to start dbus-launch is an Os error.
errors::Result<std::string> locateSessionBus(const BusLookup& lookup);

// The address from a "DBUS_SESSION_BUS_ADDRESS=..." line (shell quoting and a
// trailing ";" removed), or nullopt when the line is no such assignment.
std::optional<std::string> parseAddressLine(const std::string& line);

}  // namespace sorvo::credentials
