// Text from outside (a service's error code, a library's description, a
// D-Bus error) made safe for the one line a failure is reported on.
#pragma once

#include <string>
#include <string_view>

namespace sorvo::text {

// `s` with every control character turned into one space: the C0 controls
// (line feed, carriage return, escape, NUL, tab, ...), DEL, the C1 controls
// (U+0080 to U+009F) and the stray bytes 0x80 to 0x9F that an 8-bit terminal
// would take for C1 controls. Everything else, valid UTF-8 and other invalid
// bytes included, stays byte for byte.
std::string oneLine(std::string_view s);

}  // namespace sorvo::text
