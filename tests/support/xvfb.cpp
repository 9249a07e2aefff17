/*
 * Runs an X server without a physical screen and drives the windows on it through xdotool. start()
 * yields the object that owns the server and its log directory; each xdotool call is a process of
 * its own, aimed at this display through m_name. The id that waitForWindow returns is what answer
 * and waitUntilGone take. desktopEnvironment prepares the directories and variables for a program
 * that is to run on such a display.
 */
#include "support/xvfb.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

namespace sorvo::support {

using namespace std::chrono_literals;

errors::Result<std::unique_ptr<VirtualDisplay>> VirtualDisplay::start() {
  // Declared before the server, so a failure further down ends the server first and removes its
  // log directory after.
  SORVO_TRY_ASSIGN(TempDir dir, TempDir::create("sorvo-xvfb"));
  // -displayfd writes the chosen number once the server is ready for clients.
  SORVO_TRY_ASSIGN(ChildProcess server,
                   ChildProcess::spawn({.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten",
                                                 "tcp", "-screen", "0", "1024x768x24"},
                                        .env = cleanEnvironment({}),
                                        .captureStdout = true,
                                        .stderrFile = dir.path() + "/xvfb.log"}));
  SORVO_TRY_ASSIGN(std::string number, server.readLine(10s));
  if (number.empty()) return errors::message("Xvfb named no display");
  // The server prints the bare number, so "99" becomes the display name ":99".
  return std::unique_ptr<VirtualDisplay>(
      new VirtualDisplay(std::move(dir), std::move(server), ":" + number));
}

errors::Result<std::string> VirtualDisplay::xdotool(const std::vector<std::string>& args,
                                                    std::chrono::milliseconds timeout) const {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return outputOf(argv, cleanEnvironment({"DISPLAY=" + m_name}), timeout);
}

namespace {
const char* flagOf(VirtualDisplay::Match match) {
  return match == VirtualDisplay::Match::Class ? "--class" : "--name";
}
}  // namespace

errors::Result<std::string> VirtualDisplay::waitForWindow(const std::string& pattern,
                                                          std::chrono::milliseconds timeout,
                                                          Match match) const {
  // --sync waits for the window to be mapped; outputOf ends it at the timeout.
  auto found = xdotool({"search", "--sync", "--onlyvisible", flagOf(match), pattern}, timeout);
  if (!found.ok()) {
    return errors::message("no window named /" + pattern + "/ on " + m_name + ": " +
                           found.error().message());
  }
  const std::string& out = *found;
  // Several windows may match, one id per line, and the first is returned. Without a newline find
  // gives npos and the whole text is kept.
  return out.substr(0, out.find('\n'));
}

errors::Status VirtualDisplay::waitUntilGone(const std::string& window, const std::string& pattern,
                                             std::chrono::milliseconds timeout, Match match) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Without --sync, search ends with status 1 when nothing matches.
    auto found = xdotool({"search", "--onlyvisible", flagOf(match), pattern}, 10s);
    // The newlines on both sides make this a whole-line match: window "123" is not found in the
    // line "41234". A failed search counts as gone too.
    if (!found.ok() || ("\n" + *found).find("\n" + window + "\n") == std::string::npos) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return errors::message("window " + window + " still shown on " + m_name);
    }
    std::this_thread::sleep_for(20ms);
  }
}

errors::Status VirtualDisplay::answer(const std::string& window, const std::string& text,
                                      const std::string& keys) const {
  // There is no window manager to activate windows; focus is set directly.
  SORVO_TRY(xdotool({"windowfocus", "--sync", window}, 10s));
  // Text goes before the keys, so a key such as Return can confirm what was typed; an empty
  // argument skips its step.
  if (!text.empty()) SORVO_TRY(xdotool({"type", "--delay", "20", text}, 20s));
  if (!keys.empty()) SORVO_TRY(xdotool({"key", keys}, 10s));
  return {};
}

errors::Result<std::vector<std::string>> desktopEnvironment(const std::string& root,
                                                            const std::string& display,
                                                            const std::string& busAddress) {
  for (const char* sub : {"/home", "/data", "/config", "/cache", "/runtime"}) {
    // mkdir fails on a directory that already exists, so `root` must be there and hold none of
    // these five yet. Mode 0700 matters for XDG_RUNTIME_DIR, which must be open to its user alone.
    if (::mkdir((root + sub).c_str(), 0700) != 0) return errors::fromErrno(errno, root + sub);
  }
  return cleanEnvironment(
      {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
       "XDG_CONFIG_HOME=" + root + "/config", "XDG_CACHE_HOME=" + root + "/cache",
       "XDG_RUNTIME_DIR=" + root + "/runtime", "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
       "LANG=C.UTF-8", "DBUS_SESSION_BUS_ADDRESS=" + busAddress});
}

}  // namespace sorvo::support
