// Which command lists the identifiers that a command's argument takes, so
// that the completions can offer them, and which options of the line being
// completed are passed on to it.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace sorvo::docs {

// The words after the root's name of the command that lists the identifiers
// an argument usage such as "<spec-id>" or "[project-id]" names: the group
// of that name's "list" leaf, {"spec", "list"}. Empty when the usage names
// no identifier or the tree has no such list.
std::vector<std::string> identifierList(const cli::Command& root, const std::string& argsUsage);

// The same for the value of `option`: an option named after a group
// (--project) takes that group's identifiers, {"project", "list"}. Empty
// for an option without a value or named after no group.
std::vector<std::string> identifierList(const cli::Command& root, const cli::Option& option);

// The long names of the root's global options that take a value ("project",
// "api-base"): given on the line being completed, they decide where the
// list comes from, so they are passed on to it.
std::vector<std::string> passedOnOptions(const cli::Command& root);

}  // namespace sorvo::docs
