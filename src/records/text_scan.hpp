// The byte-level pieces of reading JSON tokens that the decoder reads itself
// instead of through the parser: string contents, number literals.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sorvo::records {

// The index of the first backslash or control character (below 0x20) in
// `s`, or npos. Most texts have neither and are used as they stand.
std::size_t findEscapeOrControl(std::string_view s) noexcept;

inline constexpr std::size_t kInvalidText = static_cast<std::size_t>(-1);

// Writes the contents of a string literal (between its quotes) with its
// escapes undone to `dest` (room for s.size() bytes), starting the work at
// `from` (everything before it is copied as it is). Returns the length
// written, or kInvalidText for a control character or a malformed escape. A
// lone UTF-16 surrogate becomes U+FFFD.
std::size_t unescape(std::string_view s, std::size_t from, char* dest) noexcept;

// True when `s` is valid as the contents of a string literal.
bool validString(std::string_view s) noexcept;

enum class NumberForm { Invalid, Integer, Fraction };

// Whether `token` is a JSON number literal, and whether it has a fraction or
// an exponent.
NumberForm numberForm(std::string_view token) noexcept;

// The double nearest to a valid number literal; nullopt when its magnitude
// is too large for a double. Magnitudes too small read as zero.
std::optional<double> parseDouble(std::string_view token) noexcept;

}  // namespace sorvo::records
