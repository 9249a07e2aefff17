/*
 * Checks and decodes the raw text of JSON strings and numbers without building a parse tree. For
 * strings, findEscape locates the first backslash, validEscapes checks the escapes without writing
 * anything, and unescape writes the decoded bytes into the caller's buffer. For numbers,
 * numberForm checks the grammar and parseDouble converts a token that already has that form. No
 * state is kept between calls, and failures come back as return values, since the public functions
 * are all noexcept.
 */
#include "records/text_scan.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sorvo::records {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at s[i..i+4), or -1.
long hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = hexValue(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Writes one to four bytes and returns how many. The caller provides the room and a code point no
// higher than U+10FFFF.
std::size_t putUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

std::size_t unescape(std::string_view s, std::size_t from, char* dest) noexcept {
  std::memcpy(dest, s.data(), from);
  std::size_t out = from;
  std::size_t i = from;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return kInvalidText;
    if (c != '\\') {
      dest[out++] = s[i++];
      continue;
    }
    if (i + 1 >= s.size()) return kInvalidText;
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        dest[out++] = e;
        break;
      case 'b':
        dest[out++] = '\b';
        break;
      case 'f':
        dest[out++] = '\f';
        break;
      case 'n':
        dest[out++] = '\n';
        break;
      case 'r':
        dest[out++] = '\r';
        break;
      case 't':
        dest[out++] = '\t';
        break;
      case 'u': {
        const long unit = hex4(s, i);
        if (unit < 0) return kInvalidText;
        i += 4;
        char32_t cp = static_cast<char32_t>(unit);
        // UTF-16 writes code points above U+FFFF as two units, a high one and then a low one.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate counts only with the low one right behind it.
          const long low =
              (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') ? hex4(s, i + 2) : -1;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(low) - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          cp = 0xFFFD;
        }
        out += putUtf8(dest + out, cp);
        break;
      }
      default:
        return kInvalidText;
    }
  }
  return out;
}

std::size_t findEscape(std::string_view s) noexcept {
  // An empty view may hold a null pointer, which must not be handed to memchr.
  const void* hit = s.empty() ? nullptr : std::memchr(s.data(), '\\', s.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
}

bool validEscapes(std::string_view s) noexcept {
  std::size_t i = findEscape(s);
  while (i != std::string_view::npos) {
    if (i + 1 >= s.size()) return false;
    const char e = s[i + 1];
    std::size_t next = i + 2;
    if (e == 'u') {
      if (hex4(s, i + 2) < 0) return false;
      next = i + 6;
    } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
      // strchr also matches the terminating NUL of its list, so a backslash before a NUL byte
      // needs its own test to end up here.
      return false;
    }
    // The result counts from `next`, so it is shifted back to an index in `s`; npos is passed on
    // as it is, because adding to it would wrap round.
    const std::size_t rest = findEscape(s.substr(next));
    i = rest == std::string_view::npos ? rest : next + rest;
  }
  return true;
}

NumberForm numberForm(std::string_view t) noexcept {
  std::size_t i = 0;
  const auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  if (i < t.size() && t[i] == '-') ++i;
  if (!digit(i)) return NumberForm::Invalid;
  // Nothing but a fraction or an exponent may follow a leading zero: "012" stops after the 0 and
  // fails the length check at the end.
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  // The form goes by spelling and not by value, so "1.0" and "1e3" are both Fraction.
  NumberForm form = NumberForm::Integer;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digit(i)) return NumberForm::Invalid;
    while (digit(i)) ++i;
    form = NumberForm::Fraction;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return NumberForm::Invalid;
    while (digit(i)) ++i;
    form = NumberForm::Fraction;
  }
  return i == t.size() ? form : NumberForm::Invalid;
}

std::optional<double> parseDouble(std::string_view token) noexcept {
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec == std::errc() && end == token.data() + token.size()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range either way: strtod tells overflow (infinity) from underflow.
  char buffer[64];
  std::string owned;
  const char* text;
  // strtod needs a terminated string and the token is only a view, so it is copied. Up to 63
  // characters fit beside the NUL; longer tokens go to the heap, and a failed allocation gives
  // nullopt.
  if (token.size() < sizeof buffer) {
    std::memcpy(buffer, token.data(), token.size());
    buffer[token.size()] = '\0';
    text = buffer;
  } else {
    try {
      owned.assign(token);
    } catch (...) {
      return std::nullopt;
    }
    text = owned.c_str();
  }
  const double d = std::strtod(text, nullptr);
  // "1e400" becomes infinity and is refused, while "1e-400" comes back as zero.
  if (std::isinf(d)) return std::nullopt;
  return d;
}

}  // namespace sorvo::records
