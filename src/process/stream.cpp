/*
 * Connects the process's real descriptors and environment to the types the actions use. Writes
 * loop until the buffer is empty or an error ends them, while the standard input tests query
 * descriptor 0 anew at each call.
 */
#include "process/stream.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sorvo::process {

errors::Status FdWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Someone made the descriptor non-blocking (a shared terminal or pipe
      // can be): wait until it takes bytes again.
      pollfd p{m_fd, POLLOUT, 0};
      // No timeout: a reader that never drains blocks the write for good. A hang-up also ends the
      // poll, and the retried write then reports the actual error.
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return errors::fromErrno(errno, "write " + m_name);
  }
  return {};
}

Input standardInput() {
  return Input{
      .fd = STDIN_FILENO,
      .isTerminal = [] { return ::isatty(STDIN_FILENO) == 1; },
      .isCharDevice =
          [] {
            struct stat st {};
            return ::fstat(STDIN_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
          },
  };
}

std::string getEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? value : "";
}

}  // namespace sorvo::process
