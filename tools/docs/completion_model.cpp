/*
 * Flattens the command tree into the list of nodes that the completion scripts are made from, and
 * fills in a script's placeholders. addNodes() recurses with one shared path and writes a
 * command's node, its help node and then its subcommands' nodes. Options point back into the tree,
 * so the root must outlive the nodes.
 */
#include "docs/completion_model.hpp"

#include "docs/command_paths.hpp"
#include "docs/file_options.hpp"
#include "docs/identifier_lists.hpp"
#include "docs/shell_text.hpp"

namespace sorvo::docs {

namespace {

std::vector<CompletionOption> optionsOf(const cli::Path& path) {
  std::vector<const cli::Option*> all = cli::ownOptions(path);
  for (const cli::Option* global : cli::inheritedGlobals(path)) all.push_back(global);
  std::vector<CompletionOption> options;
  for (const cli::Option* option : all) {
    options.push_back({
        .longName = option->name,
        .shortName = option->alias,
        .usage = option->usage,
        .takesValue = option->kind != cli::OptionKind::Bool,
        .repeatable = option->kind == cli::OptionKind::List,
        .completesFiles = takesFileName(*option),
        .identifierList = identifierList(*path.front(), *option),
        .source = option,
    });
  }
  return options;
}

// The words by which `cmd` is called, each leading to `target`.
void addWords(std::vector<CompletionWord>& words, const cli::Command& cmd,
              const std::string& target) {
  words.push_back({cmd.name, cmd.usage, target});
  for (const std::string& alias : cmd.aliases) words.push_back({alias, cmd.usage, target});
}

void addNodes(cli::Path& path, std::vector<CompletionNode>& out) {
  const cli::Command& cmd = *path.back();
  const cli::Command& help = cli::helpCommand();
  CompletionNode node{
      .id = identifier(pageName(path)),
      .commandLine = commandLine(path),
      .options = optionsOf(path),
      .argsUsage = cmd.argsUsage,
      .identifierList = identifierList(*path.front(), cmd.argsUsage),
  };
  // Kept in a string of its own, since node is moved from before the help node is built.
  const std::string helpId = node.id + "_help";
  std::vector<const cli::Command*> subs;
  for (const cli::Command& sub : cmd.subcommands) {
    if (cli::isHelpCommand(sub)) continue;
    subs.push_back(&sub);
    // The path is extended for a moment only to compute the target, which must equal the id the
    // subcommand's node gets when addNodes() reaches it.
    path.push_back(&sub);
    addWords(node.words, sub, identifier(pageName(path)));
    path.pop_back();
  }
  addWords(isGroup(cmd) ? node.words : node.hiddenWords, help, helpId);
  out.push_back(std::move(node));

  path.push_back(&help);
  CompletionNode helpNode{
      .id = helpId,
      .commandLine = commandLine(path),
      .options = optionsOf(path),
      .argsUsage = help.argsUsage,
  };
  path.pop_back();
  for (const cli::Command* sub : subs) addWords(helpNode.words, *sub, "");
  out.push_back(std::move(helpNode));

  // A second loop, because recursing in the first would put the subcommands' nodes ahead of this
  // one.
  for (const cli::Command* sub : subs) {
    path.push_back(sub);
    addNodes(path, out);
    path.pop_back();
  }
}

}  // namespace

std::vector<CompletionNode> completionNodes(const cli::Command& root) {
  std::vector<CompletionNode> nodes;
  cli::Path path{&root};
  addNodes(path, nodes);
  return nodes;
}

std::string identifier(const std::string& text) {
  std::string id = text;
  for (char& c : id) {
    // Plain ranges keep the locale out; "sorvo-spec-list" becomes "sorvo_spec_list", and a
    // two-byte UTF-8 letter becomes "__".
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) c = '_';
  }
  return id;
}

std::string filledIn(std::string_view script, const cli::Command& root,
                     std::initializer_list<std::pair<std::string_view, std::string>> parts) {
  std::string text(script);
  // Goes in the order of parts and ahead of @NAME@ and @ID@, so an inserted value may itself
  // contain those two.
  for (const auto& [placeholder, value] : parts) replaceAll(text, placeholder, value);
  replaceAll(text, "@NAME@", root.name);
  replaceAll(text, "@ID@", identifier(root.name));
  return text;
}

}  // namespace sorvo::docs
