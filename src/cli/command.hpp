// The shape of a command tree: commands with options, subcommands and an
// action. The tree is plain data; reading arguments, dispatch and help live
// beside it (args.hpp, run.hpp, help.hpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cancel/context.hpp"
#include "cli/parsed.hpp"
#include "errors/result.hpp"

namespace sorvo::cli {

enum class OptionKind {
  Bool,  // present or not; "=false" style values allowed
  Text,  // one value; the last occurrence wins
  List,  // repeatable; every value split at commas and appended
};

struct Option {
  std::string name;   // long name, matched exactly
  std::string alias;  // one-letter name, or empty
  OptionKind kind = OptionKind::Bool;
  std::string usage;
  bool required = false;
  // Accepted on the declaring command and on every command below it.
  bool global = false;
  // Storage a global option fills wherever it is given (at most one is set,
  // matching the kind).
  bool* boolTarget = nullptr;
  std::string* textTarget = nullptr;
};

using Action = std::function<errors::Status(const cancel::Context&, const Parsed&)>;

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;      // one line, shown after the name
  std::string argsUsage;  // e.g. "<spec-id>"; may be empty
  std::vector<Option> options;
  std::vector<Command> subcommands;
  Action action;  // empty for a group, whose action is its help
  // On the root only: enables --version/-V and the VERSION section.
  std::string version;
};

// The built-in `help`/`h` subcommand every command ends with, and the
// `--help`/`-h` and `--version`/`-V` options.
const Command& helpCommand();
const Option& helpOption();
const Option& versionOption();

// True for the built-in help subcommand.
bool isHelpCommand(const Command& cmd);

// The subcommand of `cmd` called `word` (name or alias), the built-in help
// command included, or nullptr. The help command itself has no subcommands.
const Command* findSubcommand(const Command& cmd, std::string_view word);

// The chain of commands from the root down to the one being run.
using Path = std::vector<const Command*>;

// The command's own options followed by --help (and --version on a root that
// carries a version), in the order help lists them.
std::vector<const Option*> ownOptions(const Path& path);

// The global options declared by the commands above the last one.
std::vector<const Option*> inheritedGlobals(const Path& path);

}  // namespace sorvo::cli
