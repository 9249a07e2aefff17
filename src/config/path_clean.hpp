// Lexical path cleaning, the same result whatever the file system holds.
#pragma once

#include <string>
#include <string_view>

namespace sorvo::config {

// The shortest equivalent path by lexical rules alone: duplicate separators
// and "." elements dropped, "x/.." pairs removed, ".." at the root dropped;
// a relative path stays relative, and an empty result is ".".
std::string cleanPath(std::string_view path);

// The non-empty parts joined with "/" and cleaned.
std::string joinPath(std::string_view a, std::string_view b, std::string_view c = {});

}  // namespace sorvo::config
