// Small UTF-8 helpers shared by the layers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvo::text {

// One decoded code point: `cp` is -1 for an invalid byte, which then
// counts as one byte (`size` 1).
struct Decoded {
  char32_t cp;
  std::size_t size;
  bool valid() const { return cp != static_cast<char32_t>(-1); }
};

// Decodes the code point at the start of `s` (which must not be empty).
// Overlong forms, surrogates and values above U+10FFFF are invalid.
Decoded decodeUtf8(std::string_view s);

// Appends the UTF-8 form of `cp` to `out`.
void appendUtf8(std::string& out, char32_t cp);

// True when `cp` has the Unicode White_Space property.
bool isWhiteSpace(char32_t cp);

// True when `cp` is a Unicode letter (general category L*).
bool isLetter(char32_t cp);

// True when `cp` prints as a visible glyph: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool isPrint(char32_t cp);

}  // namespace sorvo::text
