#include "commands/download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "config/atomic_file.hpp"
#include "process/stream.hpp"

namespace sorvo::commands {
namespace {

constexpr mode_t kNewFileMode = 0644;

// Removes the file this download created at `path`: the path itself, or,
// when it is a link that was dangling, the file it now leads to.
void removeCreated(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    if (::realpath(path.c_str(), target) != nullptr) ::unlink(target);
    return;
  }
  ::unlink(path.c_str());
}

}  // namespace

errors::Status writeDownload(const std::string& path, std::string_view content) {
  struct stat before;
  const bool existed = ::stat(path.c_str(), &before) == 0;
  SORVO_TRY_ASSIGN(const int fd, config::openForWriting(path, O_CREAT, kNewFileMode));
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  errors::Status written = regular && existed ? config::overwriteInPlace(fd, content, path)
                                              : process::FdWriter(fd, path).write(content);
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && errno != EINTR && written.ok()) {
    written = errors::fromErrno(errno, "close " + path);
  }
  if (!written.ok() && regular && !existed) removeCreated(path);
  return written;
}

}  // namespace sorvo::commands
