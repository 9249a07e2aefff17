// The zsh completion function.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace sorvo::docs {

// A "#compdef" file for the command named like the root: one function per
// command built on _arguments and _describe. Autoloaded from fpath it
// completes at once; sourced, it registers itself with compdef.
std::string zshCompletion(const cli::Command& root);

}  // namespace sorvo::docs
