// Writing man(7) source: escaping text so that roff prints it as written,
// and a small prose notation for the hand-written parts of the pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvo::docs::roff {

// `text` escaped to print character for character as the program prints it:
// backslashes, dashes (as \- so that "--json" stays ASCII), apostrophes and
// grave accents. For use inside a line; see line() for a line's start.
std::string literal(std::string_view text);

// A text line: `text` followed by a newline, with "\&" in front when it
// would otherwise start with a control character ("." or "'") or a space
// (which roff reads as a forced break).
std::string line(std::string_view text);

// `text` in bold or italic, escaped as by literal(), with the font restored.
std::string bold(std::string_view text);
std::string italic(std::string_view text);

// Prose: paragraphs separated by empty lines; a line starting with "- " is
// a bullet item; `code` spans print in bold, escaped as by literal(); other
// text keeps its hyphens and only has backslashes escaped. Returns text
// lines without a leading paragraph macro, so it may follow .SH directly;
// later paragraphs start with `paragraphMacro` (".IP" keeps the indentation
// of a .TP item).
std::string prose(std::string_view text, std::string_view paragraphMacro = ".PP");

// The lines of `text`, without their line feeds (none after a final one).
std::vector<std::string_view> splitLines(std::string_view text);

// Lines printed as they are, in a monospaced, unfilled example block.
std::string example(std::string_view lines);

}  // namespace sorvo::docs::roff
