// Text from outside (a name the service chose) made safe to draw on a
// terminal: nothing in it can move the cursor, clear the screen, set the
// title, break a line or turn the text that follows around.
#pragma once

#include <string>
#include <string_view>

namespace sorvo::text {

// What `visible` puts where a character would act on the terminal instead
// of showing: U+FFFD, the replacement character.
inline constexpr std::string_view kReplacementCharacter = "\uFFFD";

// `s` with each of these replaced by U+FFFD, so that the user sees that
// something was there: the C0 controls (escape, carriage return, line feed,
// tab, ...), DEL, the C1 controls (U+0080 to U+009F), the line and paragraph
// separators U+2028 and U+2029, the bidirectional embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069), and every byte that is not
// UTF-8 (a stray 0x80 to 0x9F is a C1 control to an 8-bit terminal).
// Everything else stays byte for byte.
std::string visible(std::string_view s);

}  // namespace sorvo::text
