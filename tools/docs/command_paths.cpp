/*
 * Walks a command tree into one path per documented command and turns a path into its names and
 * its usage line. A path runs from the root to the command and points into the tree, so the tree
 * must outlive it.
 */
#include "docs/command_paths.hpp"

#include "cli/help.hpp"

namespace sorvo::docs {

namespace {

void collect(cli::Path& path, std::vector<cli::Path>& out) {
  out.push_back(path);
  for (const cli::Command& sub : path.back()->subcommands) {
    if (cli::isHelpCommand(sub)) continue;
    // The one path object serves the whole walk: the copy stored above is what lasts, and the pop
    // must match this push.
    path.push_back(&sub);
    collect(path, out);
    path.pop_back();
  }
}

std::string joined(const cli::Path& path, char separator) {
  std::string text;
  for (const cli::Command* cmd : path) {
    if (!text.empty()) text += separator;
    text += cmd->name;
  }
  return text;
}

}  // namespace

std::vector<cli::Path> documentedPaths(const cli::Command& root) {
  std::vector<cli::Path> paths;
  cli::Path path{&root};
  collect(path, paths);
  return paths;
}

std::string commandLine(const cli::Path& path) { return joined(path, ' '); }

std::string pageName(const cli::Path& path) { return joined(path, '-'); }

bool isGroup(const cli::Command& cmd) { return !cmd.subcommands.empty(); }

// Taken from the help screen itself rather than rebuilt, so that a page's
// synopsis cannot drift from what the program prints.
std::string usageLine(const cli::Path& path) {
  const std::string help = cli::helpText(path);
  constexpr std::string_view kHeading = "USAGE:\n   ";
  const std::size_t start = help.find(kHeading);
  if (start == std::string::npos) return commandLine(path);
  const std::size_t from = start + kHeading.size();
  // Without a further newline find() gives npos, and npos - from still exceeds what is left, so
  // the rest is taken.
  return help.substr(from, help.find('\n', from) - from);
}

}  // namespace sorvo::docs
