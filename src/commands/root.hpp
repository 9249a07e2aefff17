// The sorvo command tree and the global options every command accepts.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace sorvo::commands {

// The four global options, filled while the command line is read and read by
// the actions afterwards.
struct GlobalOptions {
  bool JSON = false;
  bool Quiet = false;
  std::string Project;
  std::string APIBase;
};

extern GlobalOptions globalOptions;

// The root command with the whole tree. Clears globalOptions and binds the
// global options to it. The caller sets the version.
cli::Command Root();

}  // namespace sorvo::commands
