/*
 * Answers lookups on a command tree: which subcommand a word names, and which options apply at the
 * end of a path. The results point into the tree or at built-in static objects, so the tree must
 * stay alive and unchanged while they are in use.
 */
#include "cli/command.hpp"

namespace sorvo::cli {

const Command& helpCommand() {
  static const Command kHelp{
      .name = "help",
      .aliases = {"h"},
      .usage = "Shows a list of commands or help for one command",
      .argsUsage = "[command]",
  };
  return kHelp;
}

const Option& helpOption() {
  static const Option kOption{.name = "help", .alias = "h", .usage = "show help"};
  return kOption;
}

const Option& versionOption() {
  static const Option kOption{.name = "version", .alias = "V", .usage = "print the version"};
  return kOption;
}

// Compares addresses, not names: a copy of the built-in command, or a declared command called
// "help", does not count.
bool isHelpCommand(const Command& cmd) { return &cmd == &helpCommand(); }

namespace {

bool answersTo(const Command& cmd, std::string_view word) {
  if (cmd.name == word) return true;
  for (const auto& alias : cmd.aliases) {
    if (alias == word) return true;
  }
  return false;
}

}  // namespace

const Command* findSubcommand(const Command& cmd, std::string_view word) {
  if (isHelpCommand(cmd)) return nullptr;
  // Declared subcommands are searched first, so one named "help" or "h" takes precedence over the
  // built-in.
  for (const Command& sub : cmd.subcommands) {
    if (answersTo(sub, word)) return &sub;
  }
  return answersTo(helpCommand(), word) ? &helpCommand() : nullptr;
}

std::vector<const Option*> ownOptions(const Path& path) {
  // The path must hold at least one command.
  const Command& cmd = *path.back();
  std::vector<const Option*> options;
  for (const Option& option : cmd.options) options.push_back(&option);
  options.push_back(&helpOption());
  if (path.size() == 1 && !cmd.version.empty()) options.push_back(&versionOption());
  return options;
}

std::vector<const Option*> inheritedGlobals(const Path& path) {
  std::vector<const Option*> globals;
  // Written as i + 1 because size() - 1 would wrap around on an empty path.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    for (const Option& option : path[i]->options) {
      if (option.global) globals.push_back(&option);
    }
  }
  return globals;
}

}  // namespace sorvo::cli
