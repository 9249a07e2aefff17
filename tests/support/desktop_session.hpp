// What a desktop keyring provider runs in: a private bus of its own, a
// virtual display for its dialogs, and a temp dir holding its home, data,
// config, cache and runtime directories.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "support/keyring.hpp"
#include "support/secret_process.hpp"
#include "support/xvfb.hpp"

namespace sorvo::support {

struct DesktopSession {
  // Starts the bus and the display and makes the directories in a temp dir
  // named after `prefix`.
  static errors::Result<DesktopSession> start(const std::string& prefix);

  const std::string& root() const { return dir->path(); }
  const std::string& busAddress() const { return bus->address(); }

  // Destroyed in reverse order: the files, the display, the bus.
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<TempDir> dir;
  // The environment of a program of the session (desktopEnvironment()).
  std::vector<std::string> env;
};

}  // namespace sorvo::support
