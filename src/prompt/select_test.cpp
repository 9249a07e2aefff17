// The selector on a pseudo-terminal: the exact bytes it draws, the keys it
// recognises one read at a time, and the terminal it leaves behind.
#include "prompt/select.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvo::prompt {
namespace {

using namespace std::chrono_literals;

// Keeps every write separately, for the selector's thread and the test's.
// Standing for a terminal's descriptor, it lets the selector ask that
// terminal for its size.
class Recorder final : public process::Writer {
 public:
  int fd() const override { return m_fd; }
  int m_fd = -1;

  errors::Status write(std::string_view bytes) override {
    std::lock_guard lock(m_mutex);
    m_writes.emplace_back(bytes);
    m_changed.notify_all();
    return {};
  }
  bool waitForWrites(std::size_t n) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 10s, [&] { return m_writes.size() >= n; });
  }
  std::vector<std::string> writes() {
    std::lock_guard lock(m_mutex);
    return m_writes;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_writes;
};

// A pseudo-terminal whose slave side is the selector's standard input.
class Pty {
 public:
  Pty() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(::tcgetattr(slave, &before), 0);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  process::Input input() const {
    return {.fd = slave, .isTerminal = [fd = slave] { return ::isatty(fd) == 1; }};
  }

  termios now() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }

  int master = -1;
  int slave = -1;
  termios before{};
};

// The number of read calls a thread of this process has completed.
long readCalls(pid_t tid) {
  std::ifstream io("/proc/self/task/" + std::to_string(tid) + "/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

// What the selector draws on: nothing that knows a size, or the pty set to
// `columns` by `rows`.
struct Drawing {
  std::string label = "Pick:";
  std::optional<winsize> size;
  Style style;
};

// Select running on its own thread over a fresh pty.
class Session {
 public:
  explicit Session(std::vector<Item> items, Drawing drawing = {})
      : m_items(std::move(items)), m_drawing(std::move(drawing)) {
    if (m_drawing.size) {
      EXPECT_EQ(::ioctl(m_pty.master, TIOCSWINSZ, &*m_drawing.size), 0);
      m_err.m_fd = m_pty.slave;
    }
    m_thread = std::thread([this] {
      m_tid = static_cast<pid_t>(::gettid());
      auto result = Select(m_pty.input(), m_err, m_drawing.label, m_items, m_drawing.style);
      std::lock_guard lock(m_mutex);
      m_result.emplace(std::move(result));
      m_done.notify_all();
    });
    EXPECT_TRUE(m_err.waitForWrites(2)) << "the menu was not drawn";
    m_reads = readCalls(m_tid);
  }
  ~Session() {
    if (m_thread.joinable()) {
      // A selector still waiting for a key gets one that ends it.
      if (!finished()) type("q");
      m_thread.join();
    }
  }

  // Types `bytes` and waits until one read has returned, so the next key
  // arrives in a read of its own.
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(m_pty.master, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    ++m_reads;
    // A key that ends the selector ends its thread, and its counters with it.
    auto taken = [&] { return readCalls(m_tid) >= m_reads || finished(); };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!taken() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(taken()) << "the selector did not read the key";
  }

  // Sets the pty's size and sends SIGWINCH to this thread, whose handler
  // has run when raise returns. The selector drains the signal's pipe in two
  // reads; a redraw is two writes.
  void resize(winsize size, bool redraws) {
    const std::size_t writes = m_err.writes().size();
    ASSERT_EQ(::ioctl(m_pty.master, TIOCSWINSZ, &size), 0);
    ASSERT_EQ(::raise(SIGWINCH), 0);
    m_reads += 2;
    if (redraws) {
      ASSERT_TRUE(m_err.waitForWrites(writes + 2));
    }
  }

  // Waits for Select to return.
  errors::Result<Item> result() {
    {
      std::unique_lock lock(m_mutex);
      EXPECT_TRUE(m_done.wait_for(lock, 10s, [&] { return m_result.has_value(); }));
    }
    m_thread.join();
    if (!m_result) return errors::message("Select did not return");
    return *m_result;
  }

  bool finished() {
    std::lock_guard lock(m_mutex);
    return m_result.has_value();
  }

  Pty m_pty;
  Recorder m_err;

 private:
  std::vector<Item> m_items;
  Drawing m_drawing;
  std::thread m_thread;
  std::atomic<pid_t> m_tid{0};
  long m_reads = 0;
  std::mutex m_mutex;
  std::condition_variable m_done;
  std::optional<errors::Result<Item>> m_result;
};

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

const std::vector<Item> kThree = {{"w1", "Alpha"}, {"w2", "Beta"}, {"w3", "Gamma"}};

// The menu of kThree with the highlight on each item, and its erasure.
const std::string kAt[] = {
    "Pick:\r\n\033[36m> Alpha\033[0m\r\n  Beta\r\n  Gamma\r\n",
    "Pick:\r\n  Alpha\r\n\033[36m> Beta\033[0m\r\n  Gamma\r\n",
    "Pick:\r\n  Alpha\r\n  Beta\r\n\033[36m> Gamma\033[0m\r\n",
};
const std::string kErase = "\033[4A\033[J";
const std::string kHide = "\033[?25l";
const std::string kShow = "\033[?25h";

struct Outcome {
  errors::Result<Item> result;
  std::vector<std::string> writes;
};

// Runs Select on a fresh pty and types `keys`, one read each.
Outcome selectWith(const std::vector<Item>& items, const std::vector<std::string>& keys,
                   Drawing drawing = {}) {
  Session session(items, std::move(drawing));
  for (const std::string& key : keys) session.type(key);
  Outcome run{session.result(), session.m_err.writes()};
  EXPECT_TRUE(sameMode(session.m_pty.now(), session.m_pty.before)) << "terminal mode not restored";
  return run;
}

TEST(Select, DrawsHidesAndRestoresAroundEveryMove) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    const char* chosen;                // ID, or null for a cancel
    std::vector<std::string> redraws;  // the menus drawn after the first
  };
  const Case cases[] = {
      {"enter at once", {"\r"}, "w1", {}},
      {"j then enter", {"j", "\r"}, "w2", {kAt[1]}},
      {"arrow down twice, line feed", {"\033[B", "\033[B", "\n"}, "w3", {kAt[1], kAt[2]}},
      {"down on the last is ignored", {"j", "j", "j", "\r"}, "w3", {kAt[1], kAt[2]}},
      {"up on the first is ignored", {"k", "\033[A", "\r"}, "w1", {}},
      {"k and arrow up move back",
       {"j", "j", "k", "\033[A", "\r"},
       "w1",
       {kAt[1], kAt[2], kAt[1], kAt[0]}},
      {"other keys, sequences and several keys in one read are ignored",
       {"x", "\033[C", "jj", "qq", "Q", "\033"},
       nullptr,
       {}},
      {"two bytes starting with a line feed choose", {"j", "\nx"}, "w2", {kAt[1]}},
      {"q cancels", {"j", "q"}, nullptr, {kAt[1]}},
      {"Escape cancels", {"\033"}, nullptr, {}},
      {"Ctrl-C cancels", {"\x03"}, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = selectWith(kThree, c.keys);
    std::vector<std::string> want = {kHide, kAt[0]};
    for (const std::string& menu : c.redraws) {
      want.push_back(kErase);
      want.push_back(menu);
    }
    want.push_back(kErase);
    want.push_back(kShow);
    EXPECT_EQ(run.writes, want);
    if (c.chosen == nullptr) {
      ASSERT_FALSE(run.result.ok());
      EXPECT_TRUE(errors::is(run.result.error(), ErrSelectionCancelled));
    } else {
      ASSERT_TRUE(run.result.ok()) << run.result.error().message();
      EXPECT_EQ(run.result->ID, c.chosen);
    }
  }
}

TEST(Select, OneItemNeverRedrawsAndReturnsItsIdAndLabel) {
  Outcome run = selectWith({{"p1", "Only"}}, {"j", "k", "\033[B", "\r"});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.result->ID, "p1");
  EXPECT_EQ(run.result->Label, "Only");
  EXPECT_EQ(run.writes, (std::vector<std::string>{kHide, "Pick:\r\n\033[36m> Only\033[0m\r\n",
                                                  "\033[2A\033[J", kShow}));
}

TEST(Select, RawModeWhileActive) {
  Session session(kThree);
  const termios raw = session.m_pty.now();
  for (tcflag_t flag : {IGNBRK, BRKINT, PARMRK, ISTRIP, INLCR, IGNCR, ICRNL, IXON}) {
    EXPECT_EQ(raw.c_iflag & flag, 0u) << "input flag " << flag;
  }
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  for (tcflag_t flag : {ECHO, ECHONL, ICANON, ISIG, IEXTEN}) {
    EXPECT_EQ(raw.c_lflag & flag, 0u) << "local flag " << flag;
  }
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  session.type("q");
  EXPECT_FALSE(session.result().ok());
  EXPECT_TRUE(sameMode(session.m_pty.now(), session.m_pty.before));
}

TEST(Select, AReadFailureErasesAndRestores) {
  Session session(kThree);
  // The terminal hangs up: input ends.
  ::close(session.m_pty.master);
  session.m_pty.master = -1;
  const errors::Result<Item> result = session.result();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "read /dev/stdin: end of input");
  EXPECT_EQ(session.m_err.writes(), (std::vector<std::string>{kHide, kAt[0], kErase, kShow}));
}

// The workspace prompt: 71 columns, two rows at 40.
const std::string kLongPrompt =
    "Select a workspace (\u2191/\u2193 or j/k to move, Enter to select, q to cancel):";

// Clearing `n` rows one at a time, from the bottom up.
std::string upwards(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += "\033[A\033[2K";
  return bytes;
}

winsize sized(unsigned short columns, unsigned short rows) {
  return {.ws_row = rows, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
}

// Where a line would wrap, the prompt is drawn in rows that fit, and the
// frame is cleared row by row; a row a line keeps the one erase.
TEST(Select, ErasesTheRowsTheWrappedMenuTakes) {
  struct Case {
    const char* what;
    std::optional<winsize> size;
    std::string prompt;
    std::string erase;
  };
  const std::string rows40 =
      "Select a workspace (\u2191/\u2193 or j/k to move,\r\nEnter to select, q to cancel):\r\n";
  const Case cases[] = {
      {"40 columns: the prompt takes two rows", sized(40, 10), rows40, upwards(5)},
      {"120 columns: a row a line", sized(120, 40), kLongPrompt + "\r\n", "\033[4A\033[J"},
      {"a terminal of size 0: as if a row a line", sized(0, 0), kLongPrompt + "\r\n",
       "\033[4A\033[J"},
      {"40 columns but 0 rows: the size is unknown", sized(40, 0), kLongPrompt + "\r\n",
       "\033[4A\033[J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = selectWith(kThree, {"j", "\r"}, {.label = kLongPrompt, .size = c.size});
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.result->ID, "w2");
    EXPECT_EQ(run.writes, (std::vector<std::string>{kHide, c.prompt + kAt[0].substr(7), c.erase,
                                                    c.prompt + kAt[1].substr(7), c.erase, kShow}));
  }
}

TEST(Select, AShortTerminalShowsTheItemsThatFitAroundTheHighlight) {
  std::vector<Item> items;
  for (int i = 0; i < 20; ++i) items.push_back({"p" + std::to_string(i), "P" + std::to_string(i)});
  // Lines of items first .. last, `at` highlighted, under the two rows of
  // prompt: seven items leave the cursor's line on a screen of ten rows.
  auto frame = [&](int first, int last, int at) {
    std::string text =
        "Select a workspace (\u2191/\u2193 or j/k to move,\r\nEnter to select, q to cancel):\r\n";
    for (int i = first; i <= last; ++i) {
      text += i == at ? "\033[36m> P" + std::to_string(i) + "\033[0m\r\n"
                      : "  P" + std::to_string(i) + "\r\n";
    }
    return text;
  };
  const std::string erase9 = upwards(9);
  std::vector<std::string> keys(7, "j");
  keys.insert(keys.end(), {"k", "\033[A", "\r"});
  Outcome run = selectWith(items, keys, {.label = kLongPrompt, .size = sized(40, 10)});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.result->ID, "p5");
  std::vector<std::string> want = {kHide, frame(0, 6, 0)};
  for (int at = 1; at <= 6; ++at) want.insert(want.end(), {erase9, frame(0, 6, at)});
  // The seventh step down scrolls by one; back up, the window stays.
  want.insert(want.end(), {erase9, frame(1, 7, 7), erase9, frame(1, 7, 6), erase9, frame(1, 7, 5),
                           erase9, kShow});
  EXPECT_EQ(run.writes, want);
}

// A resize (SIGWINCH) draws the menu again at once, at the new size, after
// clearing the old frame as the terminal has wrapped it anew. A signal that
// finds the size unchanged draws nothing.
TEST(Select, AResizeRedrawsAtTheNewSize) {
  Session session(kThree, {.label = kLongPrompt, .size = sized(40, 10)});
  const std::string items0 = kAt[0].substr(7);
  const std::string items1 = kAt[1].substr(7);
  session.resize(sized(120, 40), true);
  session.resize(sized(20, 10), true);
  session.resize(sized(20, 10), false);
  session.type("j");
  session.type("\r");
  ASSERT_TRUE(session.result().ok());
  const std::string at20 =
      "Select a workspace\r\n(\u2191/\u2193 or j/k to move,\r\nEnter to select, q\r\nto "
      "cancel):\r\n";
  EXPECT_EQ(session.m_err.writes(),
            (std::vector<std::string>{
                kHide,
                "Select a workspace (\u2191/\u2193 or j/k to move,\r\nEnter to select, q to "
                "cancel):\r\n" +
                    items0,
                // Two rows of prompt and three items at 40 columns stay five rows at 120...
                upwards(5), kLongPrompt + "\r\n" + items0,
                // ...and the one row of prompt takes four at 20.
                upwards(7), at20 + items0, upwards(7), at20 + items1, upwards(7), kShow}));
  EXPECT_TRUE(sameMode(session.m_pty.now(), session.m_pty.before));
}

TEST(Select, WithoutColourTheHighlightIsTheMarkerAlone) {
  Outcome run = selectWith(kThree, {"j", "q"}, {.style = {.color = false}});
  EXPECT_TRUE(errors::is(run.result.error(), ErrSelectionCancelled));
  EXPECT_EQ(run.writes,
            (std::vector<std::string>{kHide, "Pick:\r\n> Alpha\r\n  Beta\r\n  Gamma\r\n", kErase,
                                      "Pick:\r\n  Alpha\r\n> Beta\r\n  Gamma\r\n", kErase, kShow}));
}

TEST(Select, RefusesBeforeTouchingAnything) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Recorder err;
  bool asked = false;
  const process::Input pipeIn{.fd = fds[0], .isTerminal = [&] {
                                asked = true;
                                return ::isatty(fds[0]) == 1;
                              }};
  // The empty list is refused before the terminal test.
  auto empty = Select(pipeIn, err, "Pick:", {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "nothing to select");
  EXPECT_FALSE(asked);

  auto piped = Select(pipeIn, err, "Pick:", kThree);
  ASSERT_FALSE(piped.ok());
  EXPECT_EQ(piped.error().message(), "interactive selection requires a terminal");
  EXPECT_TRUE(err.writes().empty());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace sorvo::prompt
