#include "config/toml_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "text/one_line.hpp"

namespace sorvo::config {
namespace {

errors::Result<std::string> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::fromErrno(errno, "open " + path);
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return errors::fromErrno(err, "read " + path);
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

std::string describeParseError(const toml::parse_error& err) {
  // Descriptions may quote the offending input, raw line breaks included;
  // the failure must stay one line.
  std::string desc = text::oneLine(err.description());
  if (!desc.empty()) desc[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(desc[0])));
  const auto& pos = err.source().begin;
  return "toml: line " + std::to_string(pos.line) + " (column " + std::to_string(pos.column) +
         "): " + desc;
}

errors::Result<std::optional<toml::table>> loadTree(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::optional<toml::table>();
  const std::string prefix = "load config " + path + ": ";
  auto content = readWhole(path);
  if (!content.ok()) return errors::wrap(prefix, content.error());
  try {
    return std::optional<toml::table>(toml::parse(*content, std::string_view(path)));
  } catch (const toml::parse_error& err) {
    return errors::wrap(prefix, errors::message(describeParseError(err)));
  }
}

}  // namespace sorvo::config
