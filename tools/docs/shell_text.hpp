// Quoting texts for the shells' own syntax, and filling in script templates.
#pragma once

#include <string>
#include <string_view>

namespace sorvo::docs {

// 'text' for sh, bash and zsh: a single quote inside becomes '\''.
std::string posixQuoted(std::string_view text);

// 'text' for fish, where a backslash or single quote inside is escaped.
std::string fishQuoted(std::string_view text);

// Replaces every occurrence of `placeholder` in `text` with `value`.
void replaceAll(std::string& text, std::string_view placeholder, const std::string& value);

}  // namespace sorvo::docs
