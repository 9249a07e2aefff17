#include "process/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sorvo::process {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The null device opened write-only for standard input and read-only for
// the outputs, so the stream's own direction fails with EBADF. Where the
// null device cannot be opened, a path-only descriptor refuses both.
int placeholder(int fd) {
  const int mode = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
  const int opened = ::open("/dev/null", mode | O_NOCTTY);
  return opened >= 0 ? opened : ::open("/", O_PATH | O_DIRECTORY);
}

}  // namespace

void holdClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isOpen(fd)) continue;
    // The lowest free number is this one, since those below it are open.
    const int opened = placeholder(fd);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace sorvo::process
