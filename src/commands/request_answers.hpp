// The answers document of `request draft`: what the user chose for each
// solution path, read from a file or standard input.
#pragma once

#include <memory>
#include <string_view>

#include "errors/result.hpp"
#include "records/document.hpp"
#include "records/records.hpp"

namespace sorvo::commands {

// Answers read from a document. Their texts are views into `document`.
struct Answers {
  std::shared_ptr<records::Document> document;
  // Never absent and never empty; in document order.
  records::List<records::Answer> list;
};

// Reads the answers document at `path`, or all of `stdinFd` when `path` is
// exactly "-". After trimming Unicode white space, a document that begins
// with "[" is an array of answers; anything else is an object whose
// "answers" key holds that array. Fails with the OS error of the open or read
// (naming the file), "invalid answers JSON: %w" when the document does not
// decode, or "answers must contain at least one entry".
errors::Result<Answers> readAnswers(std::string_view path, int stdinFd);

}  // namespace sorvo::commands
