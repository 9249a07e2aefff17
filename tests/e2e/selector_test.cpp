// Choosing a workspace or a project with the keys, in a real terminal: the
// binary runs in a tmux pane, the test types with send-keys and reads the
// screen with capture-pane, then checks the terminal was handed back as it
// was found.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/http_service.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Reply;
using support::readFile;

const char* const kWorkspaces = R"([
  {"id":"W1","name":"Alpha"},{"id":"W2","name":"Beta"},{"id":"W3","name":"Gamma"}
])";
const char* const kProjects = R"([
  {"id":"P1","workspace_id":"W1","name":"Engine"},
  {"id":"P2","workspace_id":"W2","name":"Docs"}
])";

class Selector : public ::testing::Test {
 protected:
  void TearDown() override { tmux({"kill-server"}); }

  support::ProcessResult tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-u", "-f", "/dev/null", "-S", (m_dir / "tmux.sock").string()});
    return support::runProgram({.program = "/usr/bin/tmux",
                                .args = std::move(args),
                                .env = {{"PATH", "/usr/bin:/bin"},
                                        {"HOME", m_dir.string()},
                                        {"TERM", "xterm"},
                                        {"LANG", "C.UTF-8"}},
                                .timeout = 10s});
  }

  // Starts `sorvo <args>` in a new pane, in a home of its own, and notes the
  // terminal's settings before and after it.
  void start(const std::string& name, const std::vector<std::string>& args,
             const support::HttpService& svc) {
    const fs::path home = m_dir / name;
    fs::create_directories(home);
    std::string command = "env -i HOME='" + home.string() +
                          "' PATH=/usr/bin:/bin SORVO_TOKEN=tok SORVO_API_BASE='" + svc.baseUrl() +
                          "' TERM=\"$TERM\" '" + support::sorvoBinary() + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const fs::path script = m_dir / (name + ".sh");
    std::ofstream(script) << "stty -a > '" << (home / "stty.before").string() << "'\n"
                          << command << "\n"
                          << "status=$?\n"
                          << "stty -a > '" << (home / "stty.after").string() << "'\n"
                          << "echo \"[exit $status]\"\n"
                          << "exec sleep 600\n";
    const auto r = tmux(
        {"new-session", "-d", "-s", name, "-x", "120", "-y", "30", "/bin/sh", script.string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string screen(const std::string& name) const {
    return tmux({"capture-pane", "-p", "-t", name}).out;
  }

  // Waits (10 s at most) until the pane shows `needle`.
  bool shows(const std::string& name, const std::string& needle) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen(name).find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "never shown: " << needle << "\nscreen:\n" << screen(name);
    return false;
  }

  void keys(const std::string& name, const std::string& key) const {
    ASSERT_EQ(tmux({"send-keys", "-t", name, key}).status, 0);
  }

  std::string cursorVisible(const std::string& name) const {
    return tmux({"display-message", "-p", "-t", name, "#{cursor_flag}"}).out;
  }

  // After the command: the menu gone, the cursor shown, the terminal's
  // settings as before.
  void expectHandedBack(const std::string& name) const {
    const std::string shown = screen(name);
    EXPECT_EQ(shown.find("Select a"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Alpha"), std::string::npos) << shown;
    EXPECT_EQ(cursorVisible(name), "1\n");
    const std::string before = readFile(m_dir / name / "stty.before");
    EXPECT_NE(before.find(" icanon"), std::string::npos) << before;
    EXPECT_EQ(readFile(m_dir / name / "stty.after"), before);
  }

  fs::path configPath(const std::string& name) const {
    return m_dir / name / ".config" / "sorvo" / "config.toml";
  }

  support::TestDirectory m_tmp{"sorvo-tmux"};
  const fs::path m_dir = m_tmp.path();
};

TEST_F(Selector, ArrowsAndJKMoveTheHighlightAndEnterChooses) {
  support::HttpService svc;
  svc.on("GET", "/workspace", Reply{200, kWorkspaces});
  start("ws", {"workspace", "switch"}, svc);
  ASSERT_TRUE(shows("ws",
                    "Select a workspace (↑/↓ or j/k to move, Enter to select, q to cancel):\n"
                    "> Alpha\n  Beta\n  Gamma\n"));
  EXPECT_EQ(cursorVisible("ws"), "0\n");
  // Raw mode while the menu is up.
  const std::string tty = tmux({"display-message", "-p", "-t", "ws", "#{pane_tty}"}).out;
  const std::string mode =
      support::runProgram(
          {.program = "/bin/stty", .args = {"-a", "-F", tty.substr(0, tty.find('\n'))}})
          .out;
  for (const char* flag : {"-icanon", "-echo ", "-isig", "-iexten", "-icrnl", "-ixon", "-opost",
                           "min = 1;", "time = 0;"}) {
    EXPECT_NE(mode.find(flag), std::string::npos) << flag << " in " << mode;
  }

  const std::pair<const char*, const char*> steps[] = {
      {"j", "  Alpha\n> Beta\n  Gamma\n"},    {"Down", "  Alpha\n  Beta\n> Gamma\n"},
      {"Down", "  Alpha\n  Beta\n> Gamma\n"}, {"k", "  Alpha\n> Beta\n  Gamma\n"},
      {"Up", "> Alpha\n  Beta\n  Gamma\n"},   {"Up", "> Alpha\n  Beta\n  Gamma\n"},
      {"j", "  Alpha\n> Beta\n  Gamma\n"},
  };
  for (const auto& [key, menu] : steps) {
    SCOPED_TRACE(key);
    keys("ws", key);
    ASSERT_TRUE(shows("ws", menu));
  }
  keys("ws", "Enter");
  ASSERT_TRUE(shows("ws", "Workspace set to Beta\n[exit 0]"));
  expectHandedBack("ws");
  EXPECT_EQ(readFile(configPath("ws")), "[context]\nworkspace_id = 'W2'\n");
}

TEST_F(Selector, QEscapeAndCtrlCCancelQuietly) {
  support::HttpService svc;
  svc.on("GET", "/workspace", Reply{200, kWorkspaces});
  const std::pair<const char*, std::string> panes[] = {
      {"q", "cancelq"}, {"Escape", "cancele"}, {"C-c", "cancelc"}};
  for (const auto& [key, name] : panes) {
    SCOPED_TRACE(key);
    start(name, {"workspace", "switch"}, svc);
    ASSERT_TRUE(shows(name, "> Alpha"));
    keys(name, "j");
    ASSERT_TRUE(shows(name, "> Beta"));
    keys(name, key);
    ASSERT_TRUE(shows(name, "[exit 0]"));
    // Nothing printed but the script's own line, nothing written.
    EXPECT_EQ(screen(name).substr(0, 9), "[exit 0]\n");
    expectHandedBack(name);
    EXPECT_FALSE(fs::exists(configPath(name)));
  }
}

TEST_F(Selector, AChosenProjectBringsItsWorkspace) {
  support::HttpService svc;
  svc.on("GET", "/project", Reply{200, kProjects});
  start("pj", {"project", "switch"}, svc);
  ASSERT_TRUE(shows("pj",
                    "Select a project (↑/↓ or j/k to move, Enter to select, q to cancel):\n"
                    "> Engine\n  Docs\n"));
  keys("pj", "Down");
  ASSERT_TRUE(shows("pj", "> Docs"));
  keys("pj", "Enter");
  ASSERT_TRUE(shows("pj", "Project set to Docs\n[exit 0]"));
  expectHandedBack("pj");
  EXPECT_EQ(readFile(configPath("pj")), "[context]\nproject_id = 'P2'\nworkspace_id = 'W2'\n");
  // No workspace was set: the list is not filtered.
  EXPECT_EQ(svc.requests().at(0).target(), "/project");
}

}  // namespace
}  // namespace sorvo
