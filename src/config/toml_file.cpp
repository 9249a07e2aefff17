#include "config/toml_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "config/nesting.hpp"
#include "text/one_line.hpp"

namespace sorvo::config {
namespace {

// Far beyond any configuration file; the path may name a device that never
// ends (/dev/zero), and the read must end all the same.
constexpr size_t kMaxFileSize = 16 << 20;

// A file that was there when looked at and is gone when opened (another
// process replaces it) is as missing as one that never was.
bool vanished(int err) { return err == ENOENT || err == ENOTDIR; }

errors::Result<std::optional<std::string>> readWhole(const std::string& path, OpenFile openFile) {
  int fd = openFile(path);
  if (fd < 0) {
    if (vanished(errno)) return std::optional<std::string>();
    return errors::fromErrno(errno, "open " + path);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : 0;
    if (n > 0 && content.size() + static_cast<size_t>(n) > kMaxFileSize) err = EFBIG;
    if (err != 0) {
      ::close(fd);
      return errors::fromErrno(err, "read " + path);
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

}  // namespace

int openForReading(const std::string& path) {
  // Opening a FIFO for reading waits for a writer unless it is non-blocking.
  // Once open, reads block again: a FIFO without a writer reads as empty, a
  // pipe (a shell's "<(...)") to its end.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::string describeParseError(const toml::parse_error& err) {
  // Descriptions may quote the offending input, raw line breaks included;
  // the failure must stay one line.
  std::string desc = text::oneLine(err.description());
  if (!desc.empty()) desc[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(desc[0])));
  const auto& pos = err.source().begin;
  return "toml: line " + std::to_string(pos.line) + " (column " + std::to_string(pos.column) +
         "): " + desc;
}

errors::Result<std::optional<toml::table>> loadTree(const std::string& path, OpenFile openFile) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::optional<toml::table>();
  const std::string prefix = "load config " + text::oneLine(path) + ": ";
  auto content = readWhole(path, openFile);
  if (!content.ok()) return errors::wrap(prefix, content.error());
  if (!*content) return std::optional<toml::table>();
  // The parser, and the tree it builds, recurse once per level of nesting.
  if (auto shallow = checkNesting(**content); !shallow.ok()) {
    return errors::wrap(prefix, shallow.error());
  }
  try {
    return std::optional<toml::table>(toml::parse(**content, std::string_view(path)));
  } catch (const toml::parse_error& err) {
    return errors::wrap(prefix, errors::message(describeParseError(err)));
  }
}

}  // namespace sorvo::config
