// The options whose value names a file, so that shells complete file names
// after them and nothing else.
#pragma once

#include "cli/command.hpp"

namespace sorvo::docs {

// True for a value-taking option whose value is a path: spec download's
// --output and the --file of request draft and capture create.
bool takesFileName(const cli::Option& option);

}  // namespace sorvo::docs
