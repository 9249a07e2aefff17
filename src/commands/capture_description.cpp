#include "commands/capture_description.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "commands/root.hpp"

namespace sorvo::commands {
namespace {

// Everything `fd` yields until its end; an error names `name`.
errors::Result<std::string> readToEnd(int fd, const std::string& name) {
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::fromErrno(errno, "read " + name);
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
}

errors::Result<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::fromErrno(errno, "open " + path);
  auto data = readToEnd(fd, path);
  ::close(fd);
  return data;
}

}  // namespace

errors::Result<std::string> validDescription(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return errors::message("feedback is empty");
  return std::string(trimmed);
}

errors::Result<std::string> captureDescription(const cli::Parsed& cmd, int stdinFd) {
  // A message is taken as typed, even when it is only blanks.
  std::string message = cmd.text("message");
  if (!message.empty()) return message;
  const std::string file = cmd.text("file");
  if (!file.empty() && file != "-") {
    SORVO_TRY_ASSIGN(const std::string content, readFile(file));
    return validDescription(content);
  }
  if (file != "-" && cmd.first() != "-") {
    return errors::message("provide feedback via -m <message>, -f <file>, or '-' for stdin");
  }
  SORVO_TRY_ASSIGN(const std::string input, readToEnd(stdinFd, "standard input"));
  return validDescription(input);
}

}  // namespace sorvo::commands
