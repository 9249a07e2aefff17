// Finding the user's session bus, where the session's own tools look for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "process/stream.hpp"

namespace sorvo::credentials {

// Where to look for the session bus. fromEnvironment() gives the real
// places; tests substitute their own so no machine state leaks in.
struct BusLookup {
  std::optional<std::string> envAddress;  // DBUS_SESSION_BUS_ADDRESS, if set
  std::string xdgRuntimeDir;              // $XDG_RUNTIME_DIR, empty when unset
  std::string runtimeDir;                 // "/run/user/<uid>"
  std::string home;                       // $HOME, empty when unset
  std::string display;                    // $DISPLAY, empty when unset
  // Files that may hold the machine id, the first readable one wins.
  std::vector<std::string> machineIdFiles = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  std::string dbusLaunch = "dbus-launch";  // started only with an X display

  // The places named by the environment as `lookup` reports it (an empty
  // variable counts as unset) and the user's runtime directory.
  static BusLookup fromEnvironment(const process::LookupEnv& lookup);
};

// The session bus address, from the first of these that names one:
//   DBUS_SESSION_BUS_ADDRESS, unless empty or "autolaunch:";
//   the "bus" socket in $XDG_RUNTIME_DIR, then in /run/user/<uid>;
//   the address line of the "dbus-session" file in /run/user/<uid>;
//   with an X display: the file ~/.dbus/session-bus/<machine-id>-<display>
//   that dbus-launch keeps for the display's bus (unless the bus it names has
//   gone), else the bus that `dbus-launch --autolaunch` finds or registers
//   for the display, which later runs share.
// Without a display nothing is started: no bus is an Os error (ENOENT) whose
// message says where it looked. A dbus-launch that cannot be started is an
// Os error too. When `how` is given, it is told where the address came from.
errors::Result<std::string> locateSessionBus(const BusLookup& lookup, std::string* how = nullptr);

// The address from a "DBUS_SESSION_BUS_ADDRESS=..." line (shell quoting and a
// trailing ";" removed), or nullopt when the line is no such assignment.
std::optional<std::string> parseAddressLine(const std::string& line);

// The display part of an X display name as dbus-launch names its session
// files: the screen number dropped, and no host when it is empty or the
// local host (":0.1" and "localhost:0" give "0", "host:10.0" "host:10").
// nullopt when the name holds no ':'.
std::optional<std::string> sessionFileDisplay(const std::string& display);

}  // namespace sorvo::credentials
