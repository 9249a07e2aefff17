// The configuration file's written form. Layout is fixed so that rewriting a
// file always gives the same bytes: sorted plain pairs first, then sorted
// tables with full dotted headers, nothing indented.
#pragma once

#include <toml++/toml.h>

#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace sorvo::config {

// The whole tree as TOML text. Fails when a key or a text is not valid UTF-8
// ("toml: the text at <%q key path> is not valid UTF-8"), as TOML cannot hold
// it, and when the tree nests deeper than any file that loads can make it
// ("toml: the tree is nested deeper than <N> levels").
errors::Result<std::string> encodeToml(const toml::table& root);

// A key as written: bare, single-quoted, or double-quoted with escapes.
std::string encodeKey(std::string_view key);

// A text value as written: a literal string, or a basic string with escapes
// when it holds a single quote, a line break or a control other than tab.
std::string encodeString(std::string_view text);

// A float in a form that reads back as the same float: shortest round trip,
// always with "." or an exponent; inf, -inf and nan as TOML spells them.
std::string encodeFloat(double value);

}  // namespace sorvo::config
