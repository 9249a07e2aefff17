// Which commands of a tree get documentation, and the names they go by.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace sorvo::docs {

// The root, then every command below it depth first in tree order, groups
// before their subcommands. The built-in help subcommand is left out: it is
// described on the root's page.
std::vector<cli::Path> documentedPaths(const cli::Command& root);

// The names from the root down joined by single spaces: "sorvo spec list".
std::string commandLine(const cli::Path& path);

// The manual page's name: the names joined by "-", "sorvo-spec-list".
std::string pageName(const cli::Path& path);

// True for a command with subcommands of its own (the root included).
bool isGroup(const cli::Command& cmd);

// The USAGE line of the command's help screen, exactly as `--help` prints it.
std::string usageLine(const cli::Path& path);

}  // namespace sorvo::docs
