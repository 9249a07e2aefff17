#include "prompt/select.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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

// One read of up to three bytes; end of input is a failure like any other.
errors::Result<std::string> readKey(int fd) {
  char buf[3];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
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
  const Menu menu(label, items, style);
  std::size_t index = 0;
  View view = menu.place(index, {}, screenOf(err));
  // The frame on screen is measured at the terminal's width of the moment:
  // a terminal that was resized has wrapped its lines anew.
  auto eraseFrame = [&](Screen screen) { draw(menu.clear(view, screen)); };
  // Every way out: the menu erased, the cursor shown, the terminal restored.
  auto finish = [&](errors::Result<Item> result) {
    eraseFrame(screenOf(err));
    draw(kShowCursor);
    ::tcsetattr(in.fd, TCSANOW, &saved);
    return result;
  };

  draw(kHideCursor);
  draw(menu.render(view, index));
  for (;;) {
    auto key = readKey(in.fd);
    if (!key.ok()) return finish(key.error());
    switch (recognise(*key)) {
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
    const Screen screen = screenOf(err);
    eraseFrame(screen);
    view = menu.place(index, view, screen);
    draw(menu.render(view, index));
  }
}

}  // namespace sorvo::prompt
