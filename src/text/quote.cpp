/*
 * Builds a double-quoted literal by decoding the text one code point at a time and escaping
 * whatever is invalid, special or does not print.
 */
#include "text/quote.hpp"

#include <cstdio>

#include "text/utf8.hpp"

namespace sorvo::text {

std::string quote(std::string_view s) {
  std::string out = "\"";
  // The longest escape, \U with eight digits, takes ten characters and a NUL.
  char buf[16];
  while (!s.empty()) {
    const Decoded d = decodeUtf8(s);
    if (!d.valid()) {
      // An invalid byte has size 1, so each bad byte gets its own escape and decoding resumes at
      // the next one.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[0]));
      out += buf;
    } else {
      switch (d.cp) {
        case U'"':
          out += "\\\"";
          break;
        case U'\\':
          out += "\\\\";
          break;
        case U'\a':
          out += "\\a";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\v':
          out += "\\v";
          break;
        default:
          if (isPrint(d.cp)) {
            out.append(s.substr(0, d.size));
          } else if (d.cp < 0x20 || d.cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(d.cp));
            out += buf;
          } else if (d.cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(d.cp));
            out += buf;
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(d.cp));
            out += buf;
          }
      }
    }
    s.remove_prefix(d.size);
  }
  out += '"';
  return out;
}

}  // namespace sorvo::text
