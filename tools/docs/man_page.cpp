/*
 * Assembles one manual page per command path. manPage sends a path of one command to rootPage and
 * longer ones to commandPage, which joins the sections in a fixed order from the tree, the notes
 * and the shared man pieces. COMMANDS appears only for groups and EXAMPLES only when there is one
 * to show. Paths and example lists hold pointers, so the tree and the notes must outlive the call.
 */
#include "docs/man_page.hpp"

#include "cli/help.hpp"
#include "docs/command_notes.hpp"
#include "docs/command_paths.hpp"
#include "docs/man_common.hpp"
#include "docs/roff.hpp"

namespace sorvo::docs {

namespace {

// Stores the address of sub, which must therefore be the command inside the tree and not a
// temporary copy.
cli::Path extended(const cli::Path& path, const cli::Command& sub) {
  cli::Path longer = path;
  longer.push_back(&sub);
  return longer;
}

// Notes are looked up by the full command line; without any, the usage text stands in as a
// sentence.
std::string description(const cli::Path& path) {
  if (const CommandNotes* notes = notesFor(commandLine(path))) {
    return roff::prose(notes->description);
  }
  return roff::line(roff::literal(man::sentence(path.back()->usage)));
}

// A group lists its subcommands with their usage, each pointing at its page.
std::string commandsSection(const cli::Path& path) {
  std::string out = ".SH COMMANDS\n";
  for (const cli::Command& sub : path.back()->subcommands) {
    if (!cli::isHelpCommand(sub)) out += man::commandItem(extended(path, sub));
  }
  return out;
}

// A leaf's own examples; a group borrows the first example of each
// subcommand that has one.
std::vector<const Example*> examplesOf(const cli::Path& path) {
  std::vector<const Example*> list;
  if (isGroup(*path.back())) {
    for (const cli::Command& sub : path.back()->subcommands) {
      const CommandNotes* notes = notesFor(commandLine(extended(path, sub)));
      if (notes != nullptr && !notes->examples.empty()) list.push_back(&notes->examples.front());
    }
    return list;
  }
  if (const CommandNotes* notes = notesFor(commandLine(path))) {
    for (const Example& example : notes->examples) list.push_back(&example);
  }
  return list;
}

// The root comes first, then the parent group, then the subcommands of a group or the siblings of
// a leaf. For tool disk copy that is tool, tool-disk and the other disk commands. The path needs
// at least two commands, since a leaf reads the last element of parent.
std::vector<std::string> related(const cli::Path& path) {
  std::vector<std::string> pages{path.front()->name};
  const cli::Path parent(path.begin(), path.end() - 1);
  // A parent of size one is the root, which is in the list already.
  if (parent.size() > 1) pages.push_back(pageName(parent));
  const cli::Path& listed = isGroup(*path.back()) ? path : parent;
  for (const cli::Command& sub : listed.back()->subcommands) {
    // Compared by address, so a leaf leaves out exactly itself.
    if (cli::isHelpCommand(sub) || &sub == path.back()) continue;
    pages.push_back(pageName(extended(listed, sub)));
  }
  return pages;
}

std::string commandPage(const cli::Path& path, const PageInfo& info) {
  const cli::Command& cmd = *path.back();
  std::string page = man::titleLine(path, info);
  page += ".SH NAME\n";
  // The separating \- is roff markup and stays outside the literal calls, which would escape it as
  // text.
  page += roff::line(roff::literal(pageName(path)) + " \\- " + roff::literal(cmd.usage));
  page += ".SH SYNOPSIS\n" + man::synopsis(path);
  page += ".SH DESCRIPTION\n" + description(path);
  if (isGroup(cmd)) page += commandsSection(path);
  page += ".SH OPTIONS\n" + man::optionItems(cli::ownOptions(path));
  page += ".SH GLOBAL OPTIONS\n";
  page +=
      roff::line("These apply to every command; see " + man::pageReference({path.front()}) + ".");
  page += man::optionItems(cli::inheritedGlobals(path));
  if (const auto list = examplesOf(path); !list.empty()) {
    page += ".SH EXAMPLES\n" + man::examples(list);
  }
  page += man::seeAlso(related(path));
  return page;
}

}  // namespace

// The path must not be empty, as commandPage reads its last command.
std::string manPage(const cli::Path& path, const PageInfo& info) {
  if (path.size() == 1) return rootPage(*path.front(), info);
  return commandPage(path, info);
}

}  // namespace sorvo::docs
