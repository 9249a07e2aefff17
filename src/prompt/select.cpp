#include "prompt/select.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace sorvo::prompt {
namespace {

constexpr std::string_view kHideCursor = "\033[?25l";
constexpr std::string_view kShowCursor = "\033[?25h";

// Raw input: every key arrives as its bytes, at once, unechoed; Ctrl-C is the
// byte 3 rather than a signal. Output processing is off, hence "\r\n" below.
errors::Result<termios> enterRawMode(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return errors::fromErrno(errno, "tcgetattr");
  termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return errors::fromErrno(errno, "tcsetattr");
  return saved;
}

// The pipe that tells the selector of a resized terminal: SIGWINCH writes a
// byte into it, whichever thread the signal lands on. Made once and kept for
// the whole run, so that a handler still under way never writes into a
// descriptor that has been closed and reused.
int gResizeWrite = -1;
int gResizeRead = -1;

extern "C" void onResize(int) {
  const int saved = errno;
  const char byte = 0;
  static_cast<void>(::write(gResizeWrite, &byte, 1));
  errno = saved;
}

// A descriptor above the standard ones, so that a closed standard stream
// never finds itself writing into the pipe.
int aboveStandard(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool makeResizePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gResizeRead = aboveStandard(fds[0]);
  gResizeWrite = aboveStandard(fds[1]);
  if (gResizeRead < 0 || gResizeWrite < 0) return false;
  // dup drops O_NONBLOCK: the handler must never block, the reader drains.
  for (const int fd : {gResizeRead, gResizeWrite}) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

// Notices SIGWINCH while the menu is up; the disposition found before is
// put back at the end. Without the pipe the menu still works, redrawn at the
// new size with the next key.
class ResizeWatch {
 public:
  ResizeWatch() {
    static std::once_flag made;
    static bool ok = false;
    std::call_once(made, [] { ok = makeResizePipe(); });
    if (!ok) return;
    drain();
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGWINCH, &action, &m_previous) == 0;
  }
  ~ResizeWatch() {
    if (m_installed) ::sigaction(SIGWINCH, &m_previous, nullptr);
  }
  ResizeWatch(const ResizeWatch&) = delete;
  ResizeWatch& operator=(const ResizeWatch&) = delete;

  int fd() const { return m_installed ? gResizeRead : -1; }
  static void drain() {
    char buf[64];
    while (::read(gResizeRead, buf, sizeof buf) > 0) {
    }
  }

 private:
  bool m_installed = false;
  struct sigaction m_previous {};
};

// What woke the selector: a key (its bytes) or a resized terminal.
struct Event {
  bool resized = false;
  std::string key;
};

// Waits for a key or a resize. A key is one read of up to three bytes; end
// of input is a failure like any other.
errors::Result<Event> nextEvent(int fd, const ResizeWatch& watch) {
  pollfd fds[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                   {.fd = watch.fd(), .events = POLLIN, .revents = 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errors::fromErrno(errno, "read /dev/stdin");
    }
    if (fds[1].revents != 0) {
      ResizeWatch::drain();
      return Event{.resized = true, .key = {}};
    }
    if (fds[0].revents == 0) continue;
    char buf[3];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) return Event{.resized = false, .key = std::string(buf, static_cast<std::size_t>(n))};
    if (n == 0) return errors::message("read /dev/stdin: end of input");
    if (errno != EINTR) return errors::fromErrno(errno, "read /dev/stdin");
  }
}

// The size of the terminal that `err` writes to. Unknown (and the menu
// drawn as if every line took one row and all fitted) when `err` is no
// terminal or the terminal reports a size of 0.
Screen screenOf(const process::Writer& err) {
  winsize size{};
  if (err.fd() < 0 || ::ioctl(err.fd(), TIOCGWINSZ, &size) != 0) return {};
  if (size.ws_col == 0 || size.ws_row == 0) return {};
  return {.columns = size.ws_col, .rows = size.ws_row};
}

}  // namespace

Key recognise(std::string_view bytes) {
  if (bytes.empty()) return Key::Other;
  if (bytes.size() == 1 && (bytes[0] == 3 || bytes[0] == 27 || bytes[0] == 'q')) {
    return Key::Cancel;
  }
  if (bytes[0] == '\r' || bytes[0] == '\n') return Key::Choose;
  if (bytes == "\033[A" || bytes == "k") return Key::Up;
  if (bytes == "\033[B" || bytes == "j") return Key::Down;
  return Key::Other;
}

errors::Result<Item> Select(const process::Input& in, process::Writer& err, std::string_view label,
                            std::span<const Item> items, Style style) {
  if (items.empty()) return errors::message("nothing to select");
  if (!in.isTerminal || !in.isTerminal()) {
    return errors::message("interactive selection requires a terminal");
  }
  SORVO_TRY_ASSIGN(const termios saved, enterRawMode(in.fd));

  // Drawing is best effort: a lost frame must not leave the terminal raw.
  auto draw = [&err](std::string_view bytes) { static_cast<void>(err.write(bytes)); };
  const ResizeWatch resizes;
  const Menu menu(label, items, style);
  std::size_t index = 0;
  Frame frame = menu.frame(index, {}, screenOf(err));
  // The frame on screen is measured at the terminal's width of the moment:
  // a terminal that was resized has wrapped its lines anew.
  auto redraw = [&](Screen screen) {
    draw(menu.clear(frame, screen));
    frame = menu.frame(index, frame.view, screen);
    draw(menu.render(frame));
  };
  // Every way out: the menu erased, the cursor shown, the terminal restored.
  auto finish = [&](errors::Result<Item> result) {
    draw(menu.clear(frame, screenOf(err)));
    draw(kShowCursor);
    ::tcsetattr(in.fd, TCSANOW, &saved);
    return result;
  };

  draw(kHideCursor);
  draw(menu.render(frame));
  for (;;) {
    auto event = nextEvent(in.fd, resizes);
    if (!event.ok()) return finish(event.error());
    if (event->resized) {
      // Drawn again at once, laid out for the new size.
      const Screen screen = screenOf(err);
      if (screen != frame.screen) redraw(screen);
      continue;
    }
    switch (recognise(event->key)) {
      case Key::Cancel:
        return finish(ErrSelectionCancelled);
      case Key::Choose:
        return finish(items[index]);
      case Key::Up:
        if (index == 0) continue;
        --index;
        break;
      case Key::Down:
        if (index + 1 == items.size()) continue;
        ++index;
        break;
      case Key::Other:
        continue;
    }
    redraw(screenOf(err));
  }
}

}  // namespace sorvo::prompt
