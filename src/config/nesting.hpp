// How deeply a TOML text nests, measured before it is parsed. The parser
// and the tree it builds recurse once per level (a dotted key 100,000 parts
// long overflows the stack), so a text nested deeper than any real
// configuration is refused before it reaches them.
#pragma once

#include <cstddef>
#include <string_view>

#include "errors/result.hpp"

namespace sorvo::config {

// The deepest nesting a configuration file may have. Real files nest two or
// three levels; the TOML library itself refuses inline values nested deeper
// than 256.
constexpr std::size_t kMaxNesting = 1024;

// Levels are counted as the parsed tree has them: a key at the root is level
// 1; every part of a dotted key or of a table header, the elements of an
// array, and the element table of an array-of-tables header add one. An
// array of tables named in the middle of a later header counts once, not
// twice, so the tree may be deeper than this count, at most twice as deep.
struct Nesting {
  std::size_t depth = 0;   // the deepest level seen (more than the limit: scanning stopped there)
  std::size_t offset = 0;  // the byte offset where `depth` was first reached
};

// Scans `text` without parsing it: strings, comments, keys, headers and
// brackets are told apart, nothing else is checked. Stops as soon as the
// depth passes `limit`. Malformed text is measured as far as it goes; the
// parser reports what is wrong with it.
Nesting measureNesting(std::string_view text, std::size_t limit = kMaxNesting);

// Fails with "toml: line L (column C): nested deeper than <limit> levels",
// the position where the limit was passed, as the parser words its failures.
errors::Status checkNesting(std::string_view text, std::size_t limit = kMaxNesting);

}  // namespace sorvo::config
