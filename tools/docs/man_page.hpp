// Manual pages in man(7) source, built from the command tree and the
// hand-written notes.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace sorvo::docs {

// What a page states besides the tree: the header's version and date, and
// the API base URL that applies when nothing else names one.
struct PageInfo {
  std::string version;         // "0.4.0"
  std::string date;            // "2026-12-16"
  std::string defaultApiBase;  // "https://api.sorvo.app/v1"
};

// The page of the last command of `path`: sorvo(1) for the root alone,
// else sorvo-<names>(1) for a group or a leaf.
std::string manPage(const cli::Path& path, const PageInfo& info);

// sorvo(1): the program as a whole, every command, the global options,
// environment, files and exit statuses.
std::string rootPage(const cli::Command& root, const PageInfo& info);

}  // namespace sorvo::docs
