// The feedback text of `capture create`: from --message, a file, or
// standard input.
#pragma once

#include <string>
#include <string_view>

#include "cli/parsed.hpp"
#include "errors/result.hpp"

namespace sorvo::commands {

// The feedback text, from the first of: a non-empty --message (unchanged);
// the file named by --file, unless that is "-" (trimmed, see
// validDescription); standard input (`stdinFd`) when --file is "-" or, with
// no --file, the first argument is "-" (trimmed likewise). Fails with
// "provide feedback via ..." when none applies, with the OS error naming the
// file or standard input when reading fails, or as validDescription does.
errors::Result<std::string> captureDescription(const cli::Parsed& cmd, int stdinFd);

// `text` without surrounding Unicode white space, or "feedback is empty"
// when nothing is left.
errors::Result<std::string> validDescription(std::string_view text);

}  // namespace sorvo::commands
