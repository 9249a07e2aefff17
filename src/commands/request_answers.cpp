/*
 * Turns the text of a file or of standard input into the list of answers for a draft. The trimmed
 * text is copied into a document that is returned with the list, because the decoded texts point
 * into it and the buffer read here ends with the call.
 */
#include "commands/request_answers.hpp"

#include <cerrno>
#include <string>

#include "cli/args.hpp"
#include "commands/root.hpp"
#include "records/decode.hpp"

namespace sorvo::commands {
namespace {

errors::Result<std::string> readSource(std::string_view path, int stdinFd) {
  if (path == "-") return readToEnd(stdinFd, "/dev/stdin");
  return readFile(std::string(path));
}

}  // namespace

errors::Result<Answers> readAnswers(std::string_view path, int stdinFd) {
  SORVO_TRY_ASSIGN(const std::string data, readSource(path, stdinFd));
  const std::string_view trimmed = cli::trimSpace(data);

  Answers answers;
  answers.document = records::Document::copyOf(trimmed);
  if (!answers.document) return errors::fromErrno(ENOMEM, "read answers");
  errors::Status decoded;
  // Only the first character picks the shape; an empty text goes to the object decoder, which
  // refuses it.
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
