/*
 * Builds help screens as plain text from the command tree, without printing them. helpText picks
 * the sections from the command's place in the path and the requested form; small helpers turn
 * commands and options into rows, aligned() pads the rows into lines, and appendSection joins the
 * lines under a heading.
 */
#include "cli/help.hpp"

#include <utility>

#include "text/utf8.hpp"

namespace sorvo::cli {

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Counts decoding steps rather than bytes, so a two-byte letter such as "é" takes one column in
// the padding.
std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += text::decodeUtf8(s.substr(i)).size) ++n;
  return n;
}

std::string commandNames(const Command& cmd) {
  std::string names = cmd.name;
  for (const auto& alias : cmd.aliases) names += ", " + alias;
  return names;
}

void appendSection(std::string& out, std::string_view heading,
                   const std::vector<std::string>& lines) {
  // A section without lines vanishes, heading included, so helpText can pass lists without
  // checking them first.
  if (lines.empty()) return;
  if (!out.empty()) out += '\n';
  out += heading;
  out += ":\n";
  for (const auto& line : lines) {
    out += "   ";
    out += line;
    out += '\n';
  }
}

// Two columns: the usage texts start two spaces after the longest name.
std::vector<std::string> aligned(const Rows& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, codePoints(row.first));
  std::vector<std::string> lines;
  for (const auto& [names, usage] : rows) {
    // `width` is the longest name, so the unsigned subtraction cannot wrap. With names of 4 and 10
    // characters the padding is 8 and 2 spaces.
    lines.push_back(names + std::string(width - codePoints(names) + 2, ' ') + usage);
  }
  return lines;
}

std::vector<std::string> optionLines(const std::vector<const Option*>& options) {
  Rows rows;
  for (const Option* option : options) rows.emplace_back(optionNames(*option), option->usage);
  return aligned(rows);
}

std::vector<std::string> commandLines(const Command& cmd, bool withHelp) {
  Rows rows;
  for (const Command& sub : cmd.subcommands) rows.emplace_back(commandNames(sub), sub.usage);
  // The built-in help command is not taken from cmd.subcommands, so its row is added here, after
  // the others.
  if (withHelp) rows.emplace_back(commandNames(helpCommand()), helpCommand().usage);
  return aligned(rows);
}

std::string pathText(const Path& path) {
  std::string text;
  for (const Command* cmd : path) {
    if (!text.empty()) text += ' ';
    text += cmd->name;
  }
  return text;
}

std::string usageLine(const Path& path, bool isRoot, bool isGroup, HelpForm form) {
  std::string line = pathText(path);
  if (isRoot) line += " [global options]";
  // A root or group returns before the form and argsUsage are looked at; those shape a leaf's line
  // only.
  if (isRoot || isGroup) return line + " [command [command options]]";
  if (form == HelpForm::Full) line += " [options]";
  if (!path.back()->argsUsage.empty()) line += " " + path.back()->argsUsage;
  return line;
}

}  // namespace

std::string optionNames(const Option& option) {
  std::string names;
  for (const std::string* name : {&option.name, &option.alias}) {
    if (name->empty()) continue;
    if (!names.empty()) names += ", ";
    // The dashes follow the length of the name, not its role: a long name of one character also
    // gets a single dash.
    names += codePoints(*name) == 1 ? "-" : "--";
    names += *name;
    if (option.kind != OptionKind::Bool) names += " string";
  }
  if (option.kind == OptionKind::List) names += " [ " + names + " ]";
  return names;
}

std::string helpText(const Path& path, HelpForm form) {
  const Command& cmd = *path.back();
  const bool isRoot = path.size() == 1;
  const bool isGroup = !cmd.subcommands.empty();
  std::string out;
  appendSection(out, "NAME", {pathText(path) + " - " + cmd.usage});
  appendSection(out, "USAGE", {usageLine(path, isRoot, isGroup, form)});
  if (form == HelpForm::Short) {
    appendSection(out, "OPTIONS", optionLines(ownOptions(path)));
    return out;
  }
  // Tested before the group form, because a root with subcommands is both.
  if (isRoot) {
    if (!cmd.version.empty()) appendSection(out, "VERSION", {cmd.version});
    appendSection(out, "COMMANDS", commandLines(cmd, true));
    appendSection(out, "GLOBAL OPTIONS", optionLines(ownOptions(path)));
  } else if (isGroup) {
    appendSection(out, "COMMANDS", commandLines(cmd, false));
    appendSection(out, "OPTIONS", optionLines(ownOptions(path)));
  } else {
    appendSection(out, "OPTIONS", optionLines(ownOptions(path)));
    // Inherited options appear on a leaf's full screen; a group's screen leaves them out.
    appendSection(out, "GLOBAL OPTIONS", optionLines(inheritedGlobals(path)));
  }
  return out;
}

}  // namespace sorvo::cli
