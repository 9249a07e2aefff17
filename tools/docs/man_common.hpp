// Pieces that the root page and the command pages share.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "docs/command_notes.hpp"
#include "docs/man_page.hpp"

namespace sorvo::docs::man {

// The .TH line: the page name in capitals, section 1, date, source, manual.
std::string titleLine(const cli::Path& path, const PageInfo& info);

// The synopsis line of a command, as its help screen's USAGE line, with the
// command's names in bold.
std::string synopsis(const cli::Path& path);

// One .TP item per option: the names column as --help prints it (names in
// bold, "string" in italics), then the usage text.
std::string optionItems(const std::vector<const cli::Option*>& options);

// An inline reference to the page of `path`: sorvo-spec-list(1).
std::string pageReference(const cli::Path& path);

// " Also called <alias>." for each alias of `cmd`, the alias in bold.
std::string alsoCalled(const cli::Command& cmd);

// A .TP item for the command of `path` in a list of commands: its names and
// argument usage, its usage text, its aliases and a reference to its page.
std::string commandItem(const cli::Path& path);

// The examples of an EXAMPLES section, each with its introducing sentence.
std::string examples(const std::vector<const Example*>& list);

// A SEE ALSO section listing the given pages, comma separated.
std::string seeAlso(const std::vector<std::string>& pageNames);

// `text` with a full stop added unless it already ends a sentence.
std::string sentence(std::string text);

}  // namespace sorvo::docs::man
