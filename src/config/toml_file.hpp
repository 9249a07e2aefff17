// Reading the configuration file into a TOML tree.
#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string>

#include "errors/result.hpp"

namespace sorvo::config {

// Opens `path` for reading as loadTree does (never blocking on a FIFO);
// returns the descriptor, or -1 with errno set.
int openForReading(const std::string& path);
using OpenFile = int (*)(const std::string& path);

// The parsed file, or nullopt when the path cannot be examined (missing file
// or directory, no permission) or is gone by the time it is opened: callers
// then start from nothing. `openFile` opens it; tests put a change of the
// file system between the look and the open there. A read or
// syntax failure is "load config <path>: <cause>"; syntax causes start with
// "toml: " and stay on one line. A text nested deeper than kMaxNesting is
// refused before it is parsed, as a syntax failure; one larger than 16 MiB
// is a read failure ("file too large"). Opening never blocks: a FIFO without
// a writer reads as empty.
errors::Result<std::optional<toml::table>> loadTree(const std::string& path,
                                                    OpenFile openFile = openForReading);

// The parser's failure as one line: "toml: line L (column C): <description>".
std::string describeParseError(const toml::parse_error& err);

}  // namespace sorvo::config
