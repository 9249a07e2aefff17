// Help screens: sections of a heading and lines indented by three spaces,
// with the names and usage columns aligned per section, never wrapped.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace sorvo::cli {

enum class HelpForm {
  Full,
  // Shown after a missing required option: NAME, USAGE without "[options]",
  // OPTIONS; no COMMANDS and no GLOBAL OPTIONS.
  Short,
};

// The help screen of the last command of `path` (root first). The first
// command of the path gets the root's form; a command with subcommands of
// its own the group form; any other (the help command included) the leaf form.
std::string helpText(const Path& path, HelpForm form = HelpForm::Full);

// The names column of an option: "--quiet, -q", "--output string, -o string",
// "--tag string [ --tag string ]".
std::string optionNames(const Option& option);

}  // namespace sorvo::cli
