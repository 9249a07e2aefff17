#include "commands/request_answers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "records/decode.hpp"
#include "text/utf8.hpp"

namespace sorvo::commands {
namespace {

// Everything `fd` yields up to its end; `name` names it in a failure.
errors::Result<std::string> readAll(int fd, const std::string& name) {
  std::string data;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::fromErrno(errno, "read " + name);
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

errors::Result<std::string> readSource(std::string_view path, int stdinFd) {
  if (path == "-") return readAll(stdinFd, "/dev/stdin");
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::fromErrno(errno, "open " + name);
  auto data = readAll(fd, name);
  ::close(fd);
  return data;
}

// `s` without Unicode white space at either end.
std::string_view trimWhiteSpace(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = 0;  // just past the last character that is not white space
  bool leading = true;
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decodeUtf8(s.substr(i));
    const bool space = d.valid() && text::isWhiteSpace(d.cp);
    if (leading && space) {
      begin = i + d.size;
    } else if (!space) {
      leading = false;
      end = i + d.size;
    }
    i += d.size;
  }
  return leading ? std::string_view() : s.substr(begin, end - begin);
}

}  // namespace

errors::Result<Answers> readAnswers(std::string_view path, int stdinFd) {
  SORVO_TRY_ASSIGN(const std::string data, readSource(path, stdinFd));
  const std::string_view trimmed = trimWhiteSpace(data);

  Answers answers;
  answers.document = records::Document::copyOf(trimmed);
  if (!answers.document) return errors::fromErrno(ENOMEM, "read answers");
  errors::Status decoded;
  if (!trimmed.empty() && trimmed.front() == '[') {
    decoded = records::decode(*answers.document, answers.list);
  } else {
    records::AnswersDocument object;
    decoded = records::decode(*answers.document, object);
    answers.list = std::move(object.Answers);
  }
  if (!decoded.ok()) return errors::wrap("invalid answers JSON: ", decoded.error());
  if (!answers.list || answers.list->empty()) {
    return errors::message("answers must contain at least one entry");
  }
  return answers;
}

}  // namespace sorvo::commands
