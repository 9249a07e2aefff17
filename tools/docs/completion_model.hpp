// The command tree as the shell completions see it: every place the command
// line can stand at, with the words that may come next and the options that
// apply there.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.hpp"

namespace sorvo::docs {

struct CompletionOption {
  std::string longName;   // without dashes, "output"
  std::string shortName;  // without the dash, "o", or empty
  std::string usage;
  bool takesValue = false;
  bool repeatable = false;
  bool completesFiles = false;
  // The words after the root's name of the command that lists the
  // identifiers the value takes ({"project", "list"}), or empty.
  std::vector<std::string> identifierList;
  const cli::Option* source = nullptr;  // the same object wherever it applies
};

struct CompletionWord {
  std::string word;  // a subcommand's name or alias
  std::string description;
  std::string target;  // the id of the node the word leads to, or empty
};

struct CompletionNode {
  // Usable as a shell identifier: the names joined by "_", "sorvo_spec_list";
  // a help subcommand's node ends in "_help".
  std::string id;
  std::string commandLine;  // "sorvo spec list"
  // Offered as the first argument: the subcommands by name and alias, or,
  // for a help subcommand, the names of its parent's subcommands (which it
  // explains but does not run, so they lead nowhere).
  std::vector<CompletionWord> words;
  // Words that are taken as a subcommand without being offered (the help
  // subcommand of a leaf, which completing after an argument would hide).
  std::vector<CompletionWord> hiddenWords;
  // The command's own options, then the global ones from above.
  std::vector<CompletionOption> options;
  std::string argsUsage;  // "<spec-id>", or empty
  // The words after the root's name of the command whose identifiers the
  // first argument takes ({"spec", "list"}), or empty.
  std::vector<std::string> identifierList;
};

// The root first, then depth first in tree order, each command followed by
// its help subcommand's node.
std::vector<CompletionNode> completionNodes(const cli::Command& root);

// `text` with every byte that is not a letter, digit or "_" made "_".
std::string identifier(const std::string& text);

// A completion script from its fixed part: each placeholder of `parts`
// replaced by its text, then @NAME@ by the root's name and @ID@ by the same
// as an identifier.
std::string filledIn(std::string_view script, const cli::Command& root,
                     std::initializer_list<std::pair<std::string_view, std::string>> parts);

}  // namespace sorvo::docs
