/*
 * Replaces control, line-breaking and reordering characters with spaces in one pass, with line
 * feeds optionally kept.
 */
#include "text/one_line.hpp"

#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

std::string cleaned(std::string_view s, bool keepLineFeeds) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto first = static_cast<unsigned char>(s.front());
    if (first < 0x80) {  // ASCII, the common case
      const bool kept = !isControlCharacter(first) || (keepLineFeeds && first == '\n');
      out += kept ? s.front() : ' ';
      s.remove_prefix(1);
      continue;
    }
    const Decoded d = decodeUtf8(s);
    // A stray 0x9B is thus judged as U+009B and becomes a space, while a stray 0xE9 is kept.
    const char32_t cp = d.valid() ? d.cp : first;  // a stray byte stands for itself
    if (isControlCharacter(cp) || isLineSeparator(cp) || isBidiControl(cp)) {
      // One space replaces the whole sequence, so the output is never longer than the input.
      out += ' ';
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace

std::string oneLine(std::string_view s) { return cleaned(s, false); }

std::string keepingLineFeeds(std::string_view s) { return cleaned(s, true); }

}  // namespace sorvo::text
