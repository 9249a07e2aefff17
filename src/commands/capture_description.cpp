/*
 * Picks one source for the feedback text, in the order message, file, standard input, and trims
 * what it reads from the last two.
 */
#include "commands/capture_description.hpp"

#include "cli/args.hpp"
#include "commands/root.hpp"

namespace sorvo::commands {

errors::Result<std::string> validDescription(std::string_view text) {
  const std::string_view trimmed = cli::trimSpace(text);
  if (trimmed.empty()) return errors::message("feedback is empty");
  return std::string(trimmed);
}

errors::Result<std::string> captureDescription(const cli::Parsed& cmd, int stdinFd) {
  // A message is taken as typed, even when it is only blanks.
  std::string message = cmd.text("message");
  // An empty message counts as not given, so `-m "" -f notes.txt` reads the file.
  if (!message.empty()) return message;
  const std::string file = cmd.text("file");
  if (!file.empty() && file != "-") {
    SORVO_TRY_ASSIGN(const std::string content, readFile(file));
    return validDescription(content);
  }
  // Standard input has to be asked for: a bare `capture create` fails here instead of waiting for
  // typing.
  if (file != "-" && cmd.first() != "-") {
    return errors::message("provide feedback via -m <message>, -f <file>, or '-' for stdin");
  }
  SORVO_TRY_ASSIGN(const std::string input, readToEnd(stdinFd, "standard input"));
  return validDescription(input);
}

}  // namespace sorvo::commands
