// The fish completions.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace sorvo::docs {

// `complete` lines for the command named like the root, with helper
// functions that walk the command line through the tree: subcommand names
// where a first argument may name one, each command's options and the
// global ones, and file names only as the value of a file option.
std::string fishCompletion(const cli::Command& root);

}  // namespace sorvo::docs
