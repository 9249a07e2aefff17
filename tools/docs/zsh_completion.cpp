#include "docs/zsh_completion.hpp"

#include "docs/completion_model.hpp"
#include "docs/identifier_lists.hpp"
#include "docs/shell_text.hpp"

namespace sorvo::docs {

namespace {

// Shared by the functions of every level. @PASSED@ is the long names of the
// options passed on to the lists of identifiers.
constexpr std::string_view kHelpers =
    R"(# Adds the options of this level that the lists of identifiers take from
# the line, as --name=value, to __@ID@_passed (the root's). opt_args holds
# them with their quoting as typed and with ":" and "\" escaped.
__@ID@_pass_on() {
  local name
  for name in @PASSED@; do
    (( ${+opt_args[--$name]} )) && __@ID@_passed+=(--$name=${(Q)opt_args[--$name]})
  done
}

# Offers the identifiers that `@NAME@ $@` lists, each with its name beside
# it, read from the table: the identifier is a row's first word and the name
# the column headed NAME or TITLE, which starts at the same character in
# every row because the cells before it (identifiers, kinds) are ASCII.
# Nothing when the list cannot be had: not signed in, no project, the
# service unreachable or slower than two seconds.
__@ID@_identifiers() {
  # A copy, so that a second call does not pass the options twice.
  local -a __@ID@_passed=("${__@ID@_passed[@]}")
  __@ID@_pass_on
  local program=$__@ID@_program out header before line name
  [[ $program == '~/'* ]] && program=$HOME/${program#'~/'}
  out=$(timeout -k 0.5 2 $program $__@ID@_passed "$@" </dev/null 2>/dev/null) || return 1
  local -a lines entries
  lines=("${(@f)out}")
  header="$lines[1]  "
  if [[ $header == *'  NAME  '* ]]; then
    before=${header%%  NAME  *}
  elif [[ $header == *'  TITLE  '* ]]; then
    before=${header%%  TITLE  *}
  else
    return 1
  fi
  for line in $lines[2,-1]; do
    [[ -n ${line%% *} ]] || continue
    name=$line[$#before+3,-1]
    entries+=("${${line%% *}//:/\:}:${name%%  *}")
  done
  _describe -t identifiers identifier entries
}
)";

std::string joinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

// `text` with a backslash before every backslash and every `special`.
std::string backslashed(std::string_view text, char special) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == special) out += '\\';
    out += c;
  }
  return out;
}

// Text inside the brackets of an _arguments option description.
std::string described(std::string_view text) { return backslashed(text, ']'); }

// Text of an _arguments message or a _describe name: colons are separators.
std::string colonsEscaped(std::string_view text) { return backslashed(text, ':'); }

// The action of an option's value: file names, the identifiers its list
// names, or nothing to offer.
std::string valueAction(const CompletionOption& option, const std::string& id) {
  if (option.completesFiles) return "_files";
  if (option.identifierList.empty()) return " ";
  std::string call = "{__" + id + "_identifiers";
  for (const std::string& word : option.identifierList) call += " " + word;
  return call + "}";
}

// One _arguments spec (two words when the option has a one-letter name).
std::string optionSpec(const CompletionOption& option, const std::string& id) {
  const std::string repeat = option.repeatable ? "*" : "";
  const std::string longForm = "--" + option.longName + (option.takesValue ? "=" : "");
  std::string rest = "[" + described(option.usage) + "]";
  if (option.takesValue) {
    rest += ":" + colonsEscaped(option.longName) + ":" + valueAction(option, id);
  }
  if (option.shortName.empty()) return posixQuoted(repeat + longForm + rest);
  const std::string shortForm = "-" + option.shortName;
  // A repeatable option excludes nothing; the others exclude both names
  // once either is given.
  const std::string prefix =
      option.repeatable ? repeat : "(--" + option.longName + " " + shortForm + ")";
  return posixQuoted(prefix) + "{" + longForm + "," + shortForm + "}" + posixQuoted(rest);
}

// _arguments with the node's options and `extra` specs; -C when the
// caller dispatches on the state it sets, and then -A: the options after
// the subcommand's name are the subcommand's to read, also the global ones
// (else this level takes them and loses the words after them).
std::string argumentsCall(const CompletionNode& node, const std::string& id,
                          const std::vector<std::string>& extra, bool withStates) {
  std::string out = withStates ? "  _arguments -C -S -A '-*' :" : "  _arguments -S :";
  for (const CompletionOption& option : node.options) out += " \\\n    " + optionSpec(option, id);
  for (const std::string& spec : extra) out += " \\\n    " + spec;
  return out;
}

// The action of a first argument: the identifiers its list names, or
// nothing to offer.
std::string argumentAction(const CompletionNode& node, const std::string& id) {
  if (node.identifierList.empty()) return " ";
  std::string call = "{__" + id + "_identifiers";
  for (const std::string& word : node.identifierList) call += " " + word;
  return call + "}";
}

std::string leafFunction(const CompletionNode& node, const std::string& id) {
  std::vector<std::string> positional;
  if (!node.argsUsage.empty()) {
    positional.push_back(
        posixQuoted("1:" + colonsEscaped(node.argsUsage) + ":" + argumentAction(node, id)));
  }
  std::string out = "_" + node.id + "() {\n";
  // The options of this level, for the identifiers' lists to pass on.
  out += "  local -A opt_args\n";
  return out + argumentsCall(node, id, positional, false) + "\n}\n";
}

// The first lines of the root's function: what the nested levels share.
std::string rootLocals(const std::string& id) {
  return "  local __" + id + "_program=$words[1]\n" +  //
         "  local -a __" + id + "_passed\n";
}

std::string choosingFunction(const CompletionNode& node, const std::string& id, bool isRoot) {
  bool leadsOn = false;
  for (const CompletionWord& word : node.words) leadsOn = leadsOn || !word.target.empty();
  std::vector<std::string> positional{posixQuoted("1: :->command")};
  if (leadsOn) positional.push_back(posixQuoted("*:: :->argument"));

  std::string out = "_" + node.id + "() {\n";
  if (isRoot) out += rootLocals(id);
  out += "  local curcontext=$curcontext state state_descr line ret=1\n";
  out += "  local -A opt_args\n";
  out += argumentsCall(node, id, positional, true) + " && ret=0\n";
  out += "  case $state in\n";
  out += "    (command)\n";
  out += "      local -a commands\n";
  out += "      commands=(\n";
  for (const CompletionWord& word : node.words) {
    out += "        " + posixQuoted(colonsEscaped(word.word) + ":" + word.description) + "\n";
  }
  out += "      )\n";
  out += "      _describe -t commands " + posixQuoted(node.commandLine + " command") +
         " commands && ret=0\n";
  out += "      ;;\n";
  if (leadsOn) {
    out += "    (argument)\n";
    out += "      __" + id + "_pass_on\n";
    out += "      curcontext=${curcontext%:*:*}:" + node.id + "-$words[1]:\n";
    out += "      case $words[1] in\n";
    for (const CompletionWord& word : node.words) {
      if (word.target.empty()) continue;
      out += "        (" + posixQuoted(word.word) + ") _" + word.target + " && ret=0 ;;\n";
    }
    out += "      esac\n";
    out += "      ;;\n";
  }
  out += "  esac\n";
  out += "  return ret\n";
  out += "}\n";
  return out;
}

}  // namespace

std::string zshCompletion(const cli::Command& root) {
  const std::string id = identifier(root.name);
  std::string out = "#compdef " + root.name + "\n";
  out += "# zsh completion for " + root.name +
         ". Generated by sorvo-gen-docs from the command tree: do not edit.\n";
  out += "\n" + filledIn(kHelpers, root, {{"@PASSED@", joinedNames(passedOnOptions(root))}});
  const std::vector<CompletionNode> nodes = completionNodes(root);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    out += "\n";
    out += nodes[i].words.empty() ? leafFunction(nodes[i], id)
                                  : choosingFunction(nodes[i], id, i == 0);
  }
  // Autoloaded, this file is the body of _sorvo's first call, which has
  // just defined the functions above and must complete now.
  out += "\nif [[ $funcstack[1] == _" + id + " ]]; then\n";
  out += "  _" + id + " \"$@\"\n";
  out += "else\n";
  out += "  compdef _" + id + " " + root.name + "\n";
  out += "fi\n";
  return out;
}

}  // namespace sorvo::docs
