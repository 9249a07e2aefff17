#include "text/visible.hpp"

#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

bool actsOnTheTerminal(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string visible(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = decodeUtf8(s);
    if (!d.valid() || actsOnTheTerminal(d.cp)) {
      out.append(kReplacementCharacter);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace sorvo::text
