#include "text/one_line.hpp"

#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Characters that end a line by Unicode's rules, or change the order in
// which the rest of the line is shown (the Bidi_Control property).
bool isSeparatorOrBidi(char32_t cp) {
  return cp == 0x2028 || cp == 0x2029 || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string cleaned(std::string_view s, bool keepLineFeeds) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto first = static_cast<unsigned char>(s.front());
    if (first < 0x80) {  // ASCII, the common case
      const bool kept = !isControl(first) || (keepLineFeeds && first == '\n');
      out += kept ? s.front() : ' ';
      s.remove_prefix(1);
      continue;
    }
    const Decoded d = decodeUtf8(s);
    const char32_t cp = d.valid() ? d.cp : first;  // a stray byte stands for itself
    if (isControl(cp) || isSeparatorOrBidi(cp)) {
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
