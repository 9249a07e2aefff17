// Text from outside (a service's error code, a library's description, a
// D-Bus error, a path from the environment) made safe for the one line a
// failure is reported on.
#pragma once

#include <string>
#include <string_view>

namespace sorvo::text {

// `s` with every character that could break the line, drive the terminal or
// reorder what the reader sees turned into one space: the C0 controls (line
// feed, carriage return, escape, NUL, tab, ...), DEL, the C1 controls (U+0080
// to U+009F), the stray bytes 0x80 to 0x9F that an 8-bit terminal would take
// for C1 controls, the line and paragraph separators U+2028 and U+2029, and
// the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069). Everything else, valid UTF-8 and other invalid bytes
// included, stays byte for byte.
std::string oneLine(std::string_view s);

// The same, except that a line feed stays: for a whole message whose outside
// parts were made one line where they entered it, and whose own line breaks
// (a list of offending keys) are part of its text.
std::string keepingLineFeeds(std::string_view s);

}  // namespace sorvo::text
