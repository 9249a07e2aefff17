#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace sorvo::config {
namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit on a chain of links

// The file a chain of symbolic links ends at (maybe not existing yet).
errors::Result<std::string> resolveLinks(std::string path) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(path.c_str(), target.data(), target.size())) ==
           static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);  // the link changed since lstat
    }
    if (n < 0) return errors::fromErrno(errno, "readlink " + path);
    target.resize(static_cast<size_t>(n));
    path = (!target.empty() && target.front() == '/') ? target : directoryOf(path) + "/" + target;
  }
  return errors::fromErrno(ELOOP, "open " + path);
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TempFile {
  int fd = -1;
  std::string path;
};

// A new file (mode 0600) beside the target, under a name nobody else holds.
errors::Result<TempFile> createTemp(const std::string& dir, const std::string& base) {
  std::string path = dir + "/." + base + ".tmp-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errors::fromErrno(errno, "open " + path);
  return TempFile{fd, path};
}

errors::Status writeAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errors::fromErrno(errno, "write " + path);
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Everything between creating the temporary file and renaming it: the old
// file's mode (or `newMode`), the content, and the sync.
errors::Status fillTemp(TempFile& tmp, std::string_view content, const struct stat* old,
                        mode_t newMode) {
  // Keep the owner where we may (root editing a user's file); failing that,
  // the file is simply ours, as with any new file.
  if (old != nullptr && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
    (void)::fchown(tmp.fd, old->st_uid, old->st_gid);
  }
  if (::fchmod(tmp.fd, old != nullptr ? old->st_mode & 07777 : newMode) != 0) {
    return errors::fromErrno(errno, "chmod " + tmp.path);
  }
  SORVO_TRY(writeAll(tmp.fd, content, tmp.path));
  if (::fsync(tmp.fd) != 0) return errors::fromErrno(errno, "sync " + tmp.path);
  int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) return errors::fromErrno(errno, "close " + tmp.path);
  return {};
}

// Rewrites the file where it stands, for a directory that takes no new
// files, or for a path that is no regular file (a device, a FIFO), which a
// rename would replace. The file keeps its mode (`newMode` when it is
// created); a regular file's new size is reserved before its old bytes are
// overwritten.
errors::Status rewriteInPlace(const std::string& path, std::string_view content, mode_t newMode) {
  SORVO_TRY_ASSIGN(const int fd, openForWriting(path, O_CREAT, newMode));
  struct stat st;
  errors::Status written;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    written = overwriteInPlace(fd, content, path);
    if (written.ok() && ::fsync(fd) != 0) written = errors::fromErrno(errno, "sync " + path);
  } else {
    written = writeAll(fd, content, path);
  }
  if (::close(fd) != 0 && written.ok()) written = errors::fromErrno(errno, "close " + path);
  return written;
}

// Makes the rename durable. Some file systems refuse fsync on a directory;
// the new content is already in place, so that is no failure of ours.
void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

errors::Result<int> openForWriting(const std::string& path, int flags, mode_t newMode) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, newMode);
  if (fd < 0) return errors::fromErrno(errno, "open " + path);
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

errors::Status overwriteInPlace(int fd, std::string_view content, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errors::fromErrno(errno, "stat " + path);
  const auto size = static_cast<off_t>(content.size());
  if (size > st.st_size) {
    const int err = ::posix_fallocate(fd, 0, size);
    // Where the file system cannot reserve space, the write has to find out.
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
      // A reservation that failed part way may have grown the file.
      (void)::ftruncate(fd, st.st_size);
      return errors::fromErrno(err, "write " + path);
    }
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return errors::fromErrno(errno, "write " + path);
  SORVO_TRY(writeAll(fd, content, path));
  if (size < st.st_size && ::ftruncate(fd, size) != 0) {
    return errors::fromErrno(errno, "truncate " + path);
  }
  return {};
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

errors::Status makeDirs(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return errors::fromErrno(ENOTDIR, "mkdir " + dir);
  }
  std::string parent = directoryOf(dir);
  if (parent != dir && parent != "." && parent != "/") SORVO_TRY(makeDirs(parent, mode));
  if (::mkdir(dir.c_str(), mode) != 0) {
    int err = errno;
    // Another process may have made it meanwhile.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return errors::fromErrno(err, "mkdir " + dir);
  }
  return {};
}

errors::Status replaceFile(const std::string& path, std::string_view content, mode_t newMode) {
  SORVO_TRY_ASSIGN(std::string target, resolveLinks(path));
  const std::string dir = directoryOf(target);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A device or a FIFO stays what it is: a rename would put a file in its
  // place (as root, over /dev/null).
  if (exists && !S_ISREG(old.st_mode)) return rewriteInPlace(path, content, newMode);
  auto created = createTemp(dir, baseName(target));
  if (!created.ok()) {
    // A file the user may write in a directory they may not: the old way,
    // rewriting the file itself, still works there.
    const int err = created.error().osErrno();
    if (err == EACCES || err == EPERM) return rewriteInPlace(path, content, newMode);
    return created.error();
  }
  TempFile tmp = std::move(*created);
  errors::Status filled = fillTemp(tmp, content, exists ? &old : nullptr, newMode);
  if (filled.ok() && ::rename(tmp.path.c_str(), target.c_str()) != 0) {
    filled = errors::fromErrno(errno, "rename " + tmp.path + " " + target);
  }
  if (!filled.ok()) {
    if (tmp.fd >= 0) ::close(tmp.fd);
    ::unlink(tmp.path.c_str());
    return filled;
  }
  syncDir(dir);
  return {};
}

}  // namespace sorvo::config
