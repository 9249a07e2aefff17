/*
 * Copies a text piece by piece, putting a space in place of each control character. ASCII is
 * handled directly and the rest goes through decodeUtf8, whose size sets how far to advance.
 */
#include "text/one_line.hpp"

#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string oneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto first = static_cast<unsigned char>(s.front());
    if (first < 0x80) {  // ASCII, the common case
      out += isControl(first) ? ' ' : s.front();
      s.remove_prefix(1);
      continue;
    }
    const Decoded d = decodeUtf8(s);
    // Byte 0x9B alone is thus tested as U+009B and becomes a space, while 0xE9 is kept.
    const char32_t cp = d.valid() ? d.cp : first;  // a stray byte stands for itself
    if (isControl(cp)) {
      out += ' ';
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace sorvo::text
