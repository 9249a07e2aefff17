// The byte-level pieces of reading JSON tokens that the decoder reads itself
// instead of through the parser: string contents, number literals.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sorvo::records {

inline constexpr std::size_t kInvalidText = static_cast<std::size_t>(-1);

// Writes the contents of a string literal (between its quotes) with its
// escapes undone to `dest` (room for s.size() bytes), starting the work at
// `from` (everything before it is copied as it is). Returns the length
// written, or kInvalidText for a control character or a malformed escape. A
// lone UTF-16 surrogate becomes U+FFFD.
std::size_t unescape(std::string_view s, std::size_t from, char* dest) noexcept;

// For the contents of a string the parser has taken in: it refuses a
// document with a control character in a string, or bytes that are not
// UTF-8, before any value is read, so only the escapes are left to look at.
// The index of the first backslash in `s`, or npos. Most texts have none
// and are used as they stand.
std::size_t findEscape(std::string_view s) noexcept;
// True when every escape in `s` is well-formed.
bool validEscapes(std::string_view s) noexcept;

enum class NumberForm { Invalid, Integer, Fraction };

// Whether `token` is a JSON number literal, and whether it has a fraction or
// an exponent.
NumberForm numberForm(std::string_view token) noexcept;

// The double nearest to a valid number literal; nullopt when its magnitude
// is too large for a double. Magnitudes too small read as zero.
std::optional<double> parseDouble(std::string_view token) noexcept;

}  // namespace sorvo::records
