// A virtual X display of the test's own, for keyring providers that show
// dialogs, and the few xdotool moves that answer them.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "support/secret_process.hpp"

namespace sorvo::support {

class VirtualDisplay {
 public:
  // Starts Xvfb on a display number it picks itself (so parallel tests never
  // collide) and waits (10 s at most) until it accepts clients.
  static errors::Result<std::unique_ptr<VirtualDisplay>> start();

  // ":<n>", for DISPLAY.
  const std::string& name() const { return m_name; }

  // How a window is looked for: by its name or by its class. (xdotool does
  // not see the name of every Qt window, kwalletd5's wallet wizard among
  // them.)
  enum class Match { Name, Class };

  // Waits (`timeout` at most) until a visible window whose name (or class)
  // matches the regular expression `pattern` is mapped; its window id.
  errors::Result<std::string> waitForWindow(const std::string& pattern,
                                            std::chrono::milliseconds timeout,
                                            Match match = Match::Name) const;
  // Waits (`timeout` at most) until the window with id `window` is no longer
  // among the visible ones whose name matches `pattern`.
  errors::Status waitUntilGone(const std::string& window, const std::string& pattern,
                               std::chrono::milliseconds timeout, Match match = Match::Name) const;

  // Gives the window the keyboard, then types `text` (may be empty) and
  // presses `keys` (xdotool key names, e.g. "Return", "Escape").
  errors::Status answer(const std::string& window, const std::string& text,
                        const std::string& keys) const;

 private:
  VirtualDisplay(TempDir dir, ChildProcess server, std::string name)
      : m_dir(std::move(dir)), m_server(std::move(server)), m_name(std::move(name)) {}

  errors::Result<std::string> xdotool(const std::vector<std::string>& args,
                                      std::chrono::milliseconds timeout) const;

  TempDir m_dir;
  ChildProcess m_server;
  std::string m_name;
};

// Makes home, data, config, cache and runtime directories below `root` and
// returns the environment of a desktop program that keeps its files there,
// shows its windows on `display` and serves on the bus at `busAddress`.
errors::Result<std::vector<std::string>> desktopEnvironment(const std::string& root,
                                                            const std::string& display,
                                                            const std::string& busAddress);

}  // namespace sorvo::support
