/*
 * Walks the text one decoded character at a time, copying its bytes or putting U+FFFD in their
 * place.
 */
#include "text/visible.hpp"

#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

// The bidirectional marks stay: right-to-left names hold them.
bool actsOnTheTerminal(char32_t cp) {
  return isControlCharacter(cp) || isLineSeparator(cp) || isBidiFormatting(cp);
}

}  // namespace

std::string visible(std::string_view s) {
  std::string out;
  // A starting size only: a replaced control byte grows from one byte to three.
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = decodeUtf8(s);
    if (!d.valid() || actsOnTheTerminal(d.cp)) {
      out.append(kReplacementCharacter);
    } else {
      out.append(s.substr(0, d.size));
    }
    // Invalid input advances one byte, so a cut "\xe6\x97" gives two marks.
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace sorvo::text
