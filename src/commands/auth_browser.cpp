// The login's browser task: wait for Enter on standard input without ever
// holding up the polling, then start the browser.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "commands/auth_helpers.hpp"
#include "text/one_line.hpp"

namespace sorvo::commands {
namespace {

// A descriptor closed by its last owner.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : m_fd(fd) {}
  ~OwnedFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Reads through a 4096-byte buffer until a line feed has been read or input
// ends; what was read and any read error are discarded.
void readLine(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || std::memchr(buf, '\n', static_cast<std::size_t>(n)) != nullptr) return;
  }
}

// The browser task's own writer: a duplicate of the error stream's
// descriptor, closed when the task ends. The task may outlive the login
// action, and the action's writer with it, so it never writes through that.
class TaskWriter final : public process::Writer {
 public:
  explicit TaskWriter(int fd) : m_fd(fd), m_writer(m_fd.get(), "/dev/stderr") {}
  errors::Status write(std::string_view bytes) override { return m_writer.write(bytes); }
  int fd() const override { return m_fd.get(); }

 private:
  OwnedFd m_fd;
  process::FdWriter m_writer;
};

void reportFailure(process::Writer& err, const errors::Error& failure, const std::string& url) {
  static_cast<void>(err.write("Failed to open browser: " + failure.message() + "\nOpen " +
                              text::oneLine(url) + " manually.\n"));
}

}  // namespace

bool stdinIsTTY(const Env& env) { return env.in.isCharDevice && env.in.isCharDevice(); }

errors::Status waitForEnter(int cancelFd, int inFd) {
  // The reader owns its own duplicate of the input and shares the "done"
  // signal, so neither goes away under it when this wait ends first.
  auto done = std::make_shared<OwnedFd>(::eventfd(0, EFD_CLOEXEC));
  if (done->get() < 0) return errors::fromErrno(errno, "eventfd");
  auto input = std::make_shared<OwnedFd>(::fcntl(inFd, F_DUPFD_CLOEXEC, 0));
  if (input->get() < 0) return errors::fromErrno(errno, "dup /dev/stdin");
  try {
    std::thread([done, input] {
      readLine(input->get());
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(done->get(), &one, sizeof one);
    }).detach();
  } catch (const std::system_error& e) {
    return errors::fromErrno(e.code().value(), "start reader");
  }

  pollfd fds[2] = {{cancelFd, POLLIN, 0}, {done->get(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errors::fromErrno(errno, "poll");
    }
    // A cancellation wins over a line that arrived at the same moment.
    if (fds[0].revents != 0) return cancel::ErrCancelled;
    if (fds[1].revents != 0) return {};
  }
}

void openBrowserOnEnter(int cancelFd, int inFd, const std::string& url, const OpenBrowser& open,
                        process::Writer& err) {
  errors::Status waited = waitForEnter(cancelFd, inFd);
  if (!waited.ok()) {
    if (!errors::is(waited.error(), cancel::ErrCancelled)) reportFailure(err, waited.error(), url);
    return;
  }
  if (errors::Status opened = open(url); !opened.ok()) reportFailure(err, opened.error(), url);
}

void startBrowserTask(const cancel::Context& ctx, int inFd, std::string url, OpenBrowser open,
                      process::Writer& err) {
  // The task may outlive the login action, and with it the context and
  // whoever owns the input: it keeps duplicates of both descriptors.
  auto duplicate = [](int fd) {
    return std::make_shared<OwnedFd>(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
  };
  auto cancelFd = duplicate(ctx.fd());
  auto input = duplicate(inFd);
  // A writer with no descriptor (a buffer) cannot be handed to a task that
  // may outlive it: the task then reports nothing.
  const int errFd = err.fd() >= 0 ? ::fcntl(err.fd(), F_DUPFD_CLOEXEC, 0) : -1;
  auto own = std::make_shared<TaskWriter>(errFd);
  try {
    std::thread([cancelFd, input, url, open = std::move(open), own] {
      process::StringWriter unseen;
      process::Writer& to = own->fd() >= 0 ? static_cast<process::Writer&>(*own) : unseen;
      openBrowserOnEnter(cancelFd->get(), input->get(), url, open, to);
    }).detach();
  } catch (const std::system_error& e) {
    reportFailure(err, errors::fromErrno(e.code().value(), "start browser task"), url);
  }
}

}  // namespace sorvo::commands
