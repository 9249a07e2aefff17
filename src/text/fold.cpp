#include "text/fold.hpp"

#include <utf8proc.h>

#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

// The simple case folding class of a code point: code points that fold to
// each other map to the same value. Upper then lower case maps every member
// of a class to one representative; the dotted and dotless I of Turkish have
// no simple folding and stand alone.
char32_t foldClass(char32_t cp) {
  if (cp == 0x130 || cp == 0x131) return cp;
  const auto up = utf8proc_toupper(static_cast<utf8proc_int32_t>(cp));
  return static_cast<char32_t>(utf8proc_tolower(up));
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool equalFold(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < key.size() && j < name.size()) {
    const auto a = static_cast<unsigned char>(key[i]);
    const auto b = static_cast<unsigned char>(name[j]);
    if (a < 0x80 && b < 0x80) {
      if (asciiLower(static_cast<char>(a)) != asciiLower(static_cast<char>(b))) return false;
      ++i, ++j;
      continue;
    }
    const auto da = text::decodeUtf8(key.substr(i));
    const auto db = text::decodeUtf8(name.substr(j));
    if (!da.valid() || !db.valid()) {
      if (da.valid() || db.valid() || a != b) return false;
    } else if (da.cp != db.cp && foldClass(da.cp) != foldClass(db.cp)) {
      return false;
    }
    i += da.size, j += db.size;
  }
  return i == key.size() && j == name.size();
}

}  // namespace sorvo::text
