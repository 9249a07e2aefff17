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

// decodeUtf8 of the code point at `i` in `s` (i < s.size()), with the one-
// to three-byte forms decoded inline: all of the ASCII, Latin, Cyrillic,
// Greek and CJK text a list holds. The fast paths that look at every code
// point of a table (display width, truncation) decode through this one.
inline Decoded decodeUtf8At(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  const std::size_t left = s.size() - i;
  const auto continues = [&](std::size_t k) {
    return (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  const auto low = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
  };
  if (b0 >= 0xC2 && b0 < 0xE0 && left >= 2 && continues(1)) {
    return {(char32_t{b0} & 0x1F) << 6 | low(1), 2};
  }
  if ((b0 & 0xF0) == 0xE0 && left >= 3 && continues(1) && continues(2)) {
    const char32_t cp = (char32_t{b0} & 0x0F) << 12 | low(1) << 6 | low(2);
    // Overlong forms and surrogates are not UTF-8.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {static_cast<char32_t>(-1), 1};
    return {cp, 3};
  }
  return decodeUtf8(s.substr(i));
}

// C0 controls, DEL and C1 controls: what a terminal takes for a command.
constexpr bool isControlCharacter(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// U+2028 and U+2029, which end a line by Unicode's rules.
constexpr bool isLineSeparator(char32_t cp) { return cp == 0x2028 || cp == 0x2029; }

// The embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069):
// they change the order in which all that follows them is shown.
constexpr bool isBidiFormatting(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The whole Bidi_Control property: the formatting characters and the marks
// U+061C, U+200E and U+200F, which right-to-left names use in their place.
constexpr bool isBidiControl(char32_t cp) {
  return isBidiFormatting(cp) || cp == 0x061C || cp == 0x200E || cp == 0x200F;
}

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
