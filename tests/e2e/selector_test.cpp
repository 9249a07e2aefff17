// Choosing a workspace or a project with the keys, in a real terminal: the
// binary runs in a tmux pane, the test types with send-keys and reads the
// screen with capture-pane, then checks the terminal was handed back as it
// was found. Panes of 40x10 and 120x40 show the menu wrapped and scrolled.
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
using support::readFile;
using support::Reply;

const char* const kWorkspaces = R"([
  {"id":"W1","name":"Alpha"},{"id":"W2","name":"Beta"},{"id":"W3","name":"Gamma"}
])";
const char* const kProjects = R"([
  {"id":"P1","workspace_id":"W1","name":"Engine"},
  {"id":"P2","workspace_id":"W2","name":"Docs"}
])";

// A pane's size, and variables for sorvo beyond the fixture's own.
struct Pane {
  int columns = 120;
  int rows = 30;
  std::string variables;  // e.g. "NO_COLOR=1"
};

// The prompt as the selector lays it out on `columns`: words on a row while
// they fit, a space left out where a row breaks (every character here takes
// one column).
std::vector<std::string> wrapped(const std::string& text, int columns) {
  auto width = [](const std::string& s) {
    int n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  std::vector<std::string> rows(1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (rows.back().empty()) {
      rows.back() = word;
    } else if (width(rows.back()) + 1 + width(word) <= columns) {
      rows.back() += " " + word;
    } else {
      rows.push_back(word);
    }
    start = end + 1;
  }
  return rows;
}

// Workspaces W1..Wn named "Workspace 1".., or projects P1..Pn of W2.
std::string listOf(const char* kind, int n) {
  std::string json = "[";
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    json += std::string(i > 1 ? "," : "") +
            (kind[0] == 'W'
                 ? R"({"id":"W)" + k + R"(","name":"Workspace )" + k + "\"}"
                 : R"({"id":"P)" + k + R"(","workspace_id":"W2","name":"Project )" + k + "\"}");
  }
  return json + "]";
}

class Selector : public ::testing::Test {
 protected:
  // No status line: a pane is as tall as its window.
  void SetUp() override { std::ofstream(m_dir / "tmux.conf") << "set -g status off\n"; }
  void TearDown() override { tmux({"kill-server"}); }

  support::ProcessResult tmux(std::vector<std::string> args) const {
    args.insert(args.begin(),
                {"-u", "-f", (m_dir / "tmux.conf").string(), "-S", (m_dir / "tmux.sock").string()});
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
             const support::HttpService& svc, const Pane& pane = {}) {
    const fs::path home = m_dir / name;
    fs::create_directories(home);
    std::string command =
        "env -i HOME='" + home.string() + "' PATH=/usr/bin:/bin SORVO_TOKEN=tok SORVO_API_BASE='" +
        svc.baseUrl() + "' TERM=\"$TERM\" " + pane.variables + " '" + support::sorvoBinary() + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const fs::path script = m_dir / (name + ".sh");
    std::ofstream(script) << "stty -a > '" << (home / "stty.before").string() << "'\n"
                          << command << "\n"
                          << "status=$?\n"
                          << "stty -a > '" << (home / "stty.after").string() << "'\n"
                          << "echo \"[exit $status]\"\n"
                          << "exec sleep 600\n";
    const auto r = tmux({"new-session", "-d", "-s", name, "-x", std::to_string(pane.columns), "-y",
                         std::to_string(pane.rows), "/bin/sh", script.string()});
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

  // Waits (10 s at most) until the pane shows exactly `rows`, blank rows
  // below them; with `colours`, SGR sequences are part of the text.
  bool showsExactly(const std::string& name, const std::vector<std::string>& rows, int height,
                    bool colours = false) const {
    std::string want;
    for (int i = 0; i < height; ++i) {
      want += (i < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(i)] : "") + "\n";
    }
    std::vector<std::string> args = {"capture-pane", "-p", "-t", name};
    if (colours) args.push_back("-e");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string shown;
    while (std::chrono::steady_clock::now() < deadline) {
      shown = tmux(args).out;
      if (shown == want) return true;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(shown, want);
    return false;
  }

  // Lines that went off the top of the pane into its scrollback.
  std::string scrolledOff(const std::string& name) const {
    return tmux({"display-message", "-p", "-t", name, "#{history_size}"}).out;
  }

  void keys(const std::string& name, const std::string& key) const {
    ASSERT_EQ(tmux({"send-keys", "-t", name, key}).status, 0);
  }

  void resize(const std::string& name, int columns, int rows) const {
    ASSERT_EQ(tmux({"resize-window", "-t", name, "-x", std::to_string(columns), "-y",
                    std::to_string(rows)})
                  .status,
              0);
  }

  std::string title(const std::string& name) const {
    return tmux({"display-message", "-p", "-t", name, "#{pane_title}"}).out;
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

// Every key leaves one whole menu on the screen, and Enter leaves none, at
// sizes where the prompt wraps (40 columns), where the items do not fit
// (a window that follows the highlight) and where every line takes a row.
// A menu that wraps or scrolls is cleared row by row, so tmux, which saves a
// screen cleared from its top left corner to the scrollback, keeps nothing
// of it there; a menu of a row a line is erased with one sequence.
TEST_F(Selector, EveryKeyLeavesOneWholeMenuAtEverySize) {
  const std::string prompt =
      "Select a workspace (\u2191/\u2193 or j/k to move, Enter to select, q to cancel):";
  struct Case {
    std::string name;
    Pane pane;
    std::size_t workspaces;
    std::size_t inView;  // the items on screen
    bool rowByRow;       // nothing reaches the scrollback
  };
  const Case cases[] = {{"wrapped", {.columns = 40, .rows = 30}, 3, 3, true},
                        {"wrappedshort", {.columns = 40, .rows = 10}, 3, 3, true},
                        {"window", {.columns = 40, .rows = 10}, 20, 7, true},
                        {"window30", {.columns = 40, .rows = 10}, 30, 7, true},
                        {"plain", {.columns = 80, .rows = 24}, 3, 3, false},
                        {"wide", {.columns = 120, .rows = 40}, 30, 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::HttpService svc;
    svc.on("GET", "/workspace", Reply{200, listOf("W", static_cast<int>(c.workspaces))});
    start(c.name, {"workspace", "switch"}, svc, c.pane);
    std::size_t at = 0;
    std::size_t first = 0;
    // The window moves only when the highlight would leave it.
    auto showsMenu = [&] {
      first = std::min(first, at);
      if (at >= first + c.inView) first = at + 1 - c.inView;
      std::vector<std::string> rows = wrapped(prompt, c.pane.columns);
      for (std::size_t i = first; i < first + c.inView; ++i) {
        rows.push_back((i == at ? "> " : "  ") + ("Workspace " + std::to_string(i + 1)));
      }
      const bool exactly = showsExactly(c.name, rows, c.pane.rows);
      if (c.rowByRow) {
        EXPECT_EQ(scrolledOff(c.name), "0\n");
      }
      return exactly;
    };
    ASSERT_TRUE(showsMenu());
    std::vector<std::pair<const char*, bool>> steps;  // key, down
    for (int i = 0; i < 12; ++i) steps.emplace_back(i % 2 ? "j" : "Down", true);
    steps.insert(steps.end(), {{"k", false}, {"Up", false}, {"k", false}});
    for (const auto& [key, down] : steps) {
      SCOPED_TRACE(key);
      keys(c.name, key);
      if (down && at + 1 < c.workspaces) ++at;
      if (!down && at > 0) --at;
      ASSERT_TRUE(showsMenu());
    }
    keys(c.name, "Enter");
    const std::string chosen = std::to_string(at + 1);
    ASSERT_TRUE(
        showsExactly(c.name, {"Workspace set to Workspace " + chosen, "[exit 0]"}, c.pane.rows));
    if (c.rowByRow) {
      EXPECT_EQ(scrolledOff(c.name), "0\n");
    }
    expectHandedBack(c.name);
    EXPECT_EQ(readFile(configPath(c.name)), "[context]\nworkspace_id = 'W" + chosen + "'\n");
  }
}

// The last of 20 projects in a 40x10 pane: in view, highlighted in cyan, or
// by the marker alone when NO_COLOR asks for no colour.
TEST_F(Selector, TheLastProjectInASmallPaneWithAndWithoutColour) {
  support::HttpService svc;
  svc.on("GET", "/project", Reply{200, listOf("P", 20)});
  const Pane panes[] = {{.columns = 40, .rows = 10, .variables = ""},
                        {.columns = 40, .rows = 10, .variables = "NO_COLOR=1"},
                        {.columns = 40, .rows = 10, .variables = "NO_COLOR="}};
  for (const Pane& pane : panes) {
    const bool colour = pane.variables != "NO_COLOR=1";
    const std::string name = colour ? (pane.variables.empty() ? "unset" : "empty") : "nocolor";
    SCOPED_TRACE(name);
    start(name, {"project", "switch"}, svc, pane);
    ASSERT_TRUE(shows(name, "Project 1\n"));
    for (int i = 0; i < 19; ++i) keys(name, "Down");
    std::vector<std::string> rows = wrapped(
        "Select a project (\u2191/\u2193 or j/k to move, Enter to select, q to cancel):", 40);
    for (int i = 14; i <= 19; ++i) rows.push_back("  Project " + std::to_string(i));
    rows.push_back("> Project 20");
    if (colour) {
      // The highlighted row in cyan, the rest as above.
      const std::string cyan = "\033[36m> Project 20";
      ASSERT_TRUE(shows(name, "> Project 20"));
      const std::string shown = tmux({"capture-pane", "-p", "-e", "-t", name}).out;
      EXPECT_NE(shown.find(cyan), std::string::npos) << shown;
      ASSERT_TRUE(showsExactly(name, rows, pane.rows));
    } else {
      // Not one colour or other attribute on the screen.
      ASSERT_TRUE(showsExactly(name, rows, pane.rows, true));
    }
    EXPECT_EQ(scrolledOff(name), "0\n");
    keys(name, "Enter");
    ASSERT_TRUE(showsExactly(name, {"Project set to Project 20", "[exit 0]"}, pane.rows));
    EXPECT_EQ(scrolledOff(name), "0\n");
    expectHandedBack(name);
    EXPECT_EQ(readFile(configPath(name)), "[context]\nproject_id = 'P20'\nworkspace_id = 'W2'\n");
  }
}

// A resized terminal gets the menu again at its new size at once: the frame
// the old size drew is erased as the terminal has wrapped it anew, and Enter
// leaves nothing behind. Narrowed, the taller frame may push rows off the
// top, which no erase reaches; the screen itself keeps one menu.
TEST_F(Selector, AResizedTerminalRedrawsTheMenuAtItsNewSize) {
  const std::string prompt =
      "Select a workspace (\u2191/\u2193 or j/k to move, Enter to select, q to cancel):";
  // The screen of `columns` by `height` rows with `count` of 20 workspaces
  // from `first`, `at` highlighted.
  auto menu = [&](int columns, int first, int count, int at) {
    std::vector<std::string> rows = wrapped(prompt, columns);
    for (int i = first; i < first + count; ++i) {
      rows.push_back((i == at ? "> " : "  ") + ("Workspace " + std::to_string(i + 1)));
    }
    return rows;
  };
  support::HttpService svc;
  svc.on("GET", "/workspace", Reply{200, listOf("W", 3)});
  start("grow", {"workspace", "switch"}, svc, {.columns = 40, .rows = 30});
  ASSERT_TRUE(showsExactly("grow", menu(40, 0, 3, 0), 30));
  keys("grow", "Down");
  ASSERT_TRUE(showsExactly("grow", menu(40, 0, 3, 1), 30));
  resize("grow", 80, 30);
  ASSERT_TRUE(showsExactly("grow", menu(80, 0, 3, 1), 30));
  EXPECT_EQ(scrolledOff("grow"), "0\n");
  resize("grow", 120, 30);
  ASSERT_TRUE(showsExactly("grow", menu(120, 0, 3, 1), 30));
  resize("grow", 30, 30);
  ASSERT_TRUE(showsExactly("grow", menu(30, 0, 3, 1), 30));
  keys("grow", "Down");
  ASSERT_TRUE(showsExactly("grow", menu(30, 0, 3, 2), 30));
  resize("grow", 40, 30);
  ASSERT_TRUE(showsExactly("grow", menu(40, 0, 3, 2), 30));
  keys("grow", "Enter");
  ASSERT_TRUE(showsExactly("grow", {"Workspace set to Workspace 3", "[exit 0]"}, 30));
  expectHandedBack("grow");

  // 20 workspaces: a window of seven at 40x10, all of them at 40x30, six at
  // 80x8, seven again at 40x10.
  svc.on("GET", "/workspace", Reply{200, listOf("W", 20)});
  start("window", {"workspace", "switch"}, svc, {.columns = 40, .rows = 10});
  ASSERT_TRUE(showsExactly("window", menu(40, 0, 7, 0), 10));
  for (int i = 0; i < 9; ++i) keys("window", "Down");
  ASSERT_TRUE(showsExactly("window", menu(40, 3, 7, 9), 10));
  resize("window", 40, 30);
  ASSERT_TRUE(showsExactly("window", menu(40, 0, 20, 9), 30));
  resize("window", 80, 8);
  ASSERT_TRUE(showsExactly("window", menu(80, 4, 6, 9), 8));
  resize("window", 40, 10);
  ASSERT_TRUE(showsExactly("window", menu(40, 4, 7, 9), 10));
  keys("window", "Enter");
  ASSERT_TRUE(showsExactly("window", {"Workspace set to Workspace 10", "[exit 0]"}, 10));
  expectHandedBack("window");
}

// Names from the service are shown, never obeyed: the controls in them (C0,
// DEL, C1, line and paragraph separators, bidirectional controls) come out
// as U+FFFD, so nothing sets the title, clears the screen, moves the cursor
// or breaks a line, and the rows are counted for what is drawn. A name wider
// than the terminal is cut to its row.
TEST_F(Selector, ControlsInNamesAreShownHarmlessly) {
  // As the service sends them, escaped in JSON.
  const std::string names[] = {
      R"(Title\u001b]2;pwned\u0007)",
      R"(\u001b[2J\u001b[HSelect a workspace: fake)",
      R"(Good\rEvil)",
      R"(Line\nFeed)",
      R"(Tab\tDel\u007fCsi\u009b31m\u000b\u000c)",
      R"(a\u2028b\u2029c)",
      R"(\u202eevil\u202c \u2066iso\u2069)",
      std::string(60, 'L') + "END",
  };
  std::string json = "[";
  for (std::size_t i = 0; i < std::size(names); ++i) {
    json += std::string(i ? "," : "") + R"({"id":"W)" + std::to_string(i + 1) + R"(","name":")" +
            names[i] + "\"}";
  }
  json += "]";
  const std::string shown[] = {
      "Title\uFFFD]2;pwned\uFFFD",
      "\uFFFD[2J\uFFFD[HSelect a workspace: fake",
      "Good\uFFFDEvil",
      "Line\uFFFDFeed",
      "Tab\uFFFDDel\uFFFDCsi\uFFFD31m\uFFFD\uFFFD",
      "a\uFFFDb\uFFFDc",
      "\uFFFDevil\uFFFD \uFFFDiso\uFFFD",
      std::string(37, 'L') + "\u2026",  // 40 columns with the marker
  };
  auto menu = [&](std::size_t at) {
    std::vector<std::string> rows = wrapped(
        "Select a workspace (\u2191/\u2193 or j/k to move, Enter to select, q to cancel):", 40);
    for (std::size_t i = 0; i < std::size(shown); ++i) {
      rows.push_back((i == at ? "> " : "  ") + shown[i]);
    }
    return rows;
  };
  support::HttpService svc;
  svc.on("GET", "/workspace", Reply{200, json});
  for (const char* end : {"q", "Enter"}) {
    SCOPED_TRACE(end);
    const std::string name = end[0] == 'q' ? "cancel" : "choose";
    start(name, {"workspace", "switch"}, svc, {.columns = 40, .rows = 12});
    ASSERT_TRUE(showsExactly(name, menu(0), 12));
    const std::string titleBefore = title(name);
    for (std::size_t at = 1; at < std::size(shown); ++at) {
      keys(name, "Down");
      ASSERT_TRUE(showsExactly(name, menu(at), 12));
    }
    EXPECT_EQ(title(name), titleBefore);
    EXPECT_EQ(scrolledOff(name), "0\n");
    // Back to the name with a line feed.
    for (int i = 0; i < 4; ++i) keys(name, "Up");
    ASSERT_TRUE(showsExactly(name, menu(3), 12));
    keys(name, end);
    if (name == "cancel") {
      ASSERT_TRUE(showsExactly(name, {"[exit 0]"}, 12));
    } else {
      // The command prints the name as the service sent it.
      ASSERT_TRUE(showsExactly(name, {"Workspace set to Line", "Feed", "[exit 0]"}, 12));
      EXPECT_EQ(readFile(configPath(name)), "[context]\nworkspace_id = 'W4'\n");
    }
    EXPECT_EQ(scrolledOff(name), "0\n");
    expectHandedBack(name);
  }
}

}  // namespace
}  // namespace sorvo
