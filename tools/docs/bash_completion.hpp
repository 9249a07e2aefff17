// The bash completion script.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace sorvo::docs {

// A script that registers _sorvo with `complete -F` for the command named
// like the root. It uses bash-completion's helpers when they are loaded and
// does without them otherwise.
std::string bashCompletion(const cli::Command& root);

}  // namespace sorvo::docs
