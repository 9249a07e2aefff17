// The pure pieces of the debug trace: what hides a secret, what cuts a long
// body and what makes text from outside safe to show on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvo::trace {

// What stands in the trace where a secret was.
inline constexpr std::string_view kRedacted = "[redacted]";

// The most of one body the trace shows.
inline constexpr std::size_t kBodyLimit = 4096;

// A header line ("Name: value") fit to show: the values of Authorization and
// Proxy-Authorization become the mark (the scheme word, such as "Bearer",
// stays), those of Cookie and Set-Cookie become the mark whole; any other
// line goes through redactText.
std::string redactHeaderLine(std::string_view line);

// A body with the values of access_token, refresh_token and device_code
// replaced by the mark: as JSON keys (escaped spellings and values of any
// type included, and up to the end when the body stops inside the value),
// then, for whatever the body is, by redactText.
std::string redactBody(std::string_view body);

// A textual scan for the same names wherever they stand, followed by ":" or
// "=" (with quotes, escaped quotes and blanks around them): the value after
// them becomes the mark. The password of every "scheme://user:password@"
// becomes "***".
std::string redactText(std::string_view text);

// The first `limit` bytes of `body` or fewer, never ending inside a UTF-8
// sequence that the rest completes.
std::string_view cutBody(std::string_view body, std::size_t limit = kBodyLimit);

// `text` as one line that cannot drive a terminal: tab, line feed and
// carriage return as \t \n \r, other C0 controls, DEL and bytes that are no
// UTF-8 as \xNN, and the C1 controls, U+2028, U+2029 and the bidirectional
// controls as \u{XXXX}. Everything else stays byte for byte.
std::string escapeLine(std::string_view text);

}  // namespace sorvo::trace
