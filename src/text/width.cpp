#include "text/width.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>

#include "text/east_asian_ambiguous.hpp"
#include "text/utf8.hpp"

namespace sorvo::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Where the code set of a name shaped language[_TERRITORY].codeset starts
// (the language two or three lower-case letters, the territory two
// upper-case ones); npos for any other name.
std::size_t shapedCodeSetStart(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && i < 4 && isLower(v[i])) ++i;
  if (i < 2 || i > 3) return std::string_view::npos;
  if (i < v.size() && v[i] == '_') {
    if (i + 2 >= v.size() || !isUpper(v[i + 1]) || !isUpper(v[i + 2]))
      return std::string_view::npos;
    i += 3;
  }
  if (i < v.size() && v[i] == '.') return i + 1;
  return std::string_view::npos;
}

bool isAmbiguous(char32_t cp) {
  const auto* begin = std::begin(detail::kAmbiguousRanges);
  const auto* end = std::end(detail::kAmbiguousRanges);
  // The first range that starts after cp; cp can only lie in the one before.
  const auto* it = std::upper_bound(
      begin, end, cp, [](char32_t c, const detail::CodePointRange& r) { return c < r.first; });
  return it != begin && cp <= std::prev(it)->last;
}

std::size_t asciiWidth(unsigned char b) { return b >= 0x20 && b != 0x7F ? 1 : 0; }

int lookedUpWidth(char32_t cp, AmbiguousWidth ambiguous) {
  if (cp < 0x80) return static_cast<int>(asciiWidth(static_cast<unsigned char>(cp)));
  // C1 controls, and the soft hyphen: utf8proc gives it 1, but it only
  // shows where a line breaks.
  if (cp < 0xA0 || cp == 0xAD) return 0;
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  // utf8proc treats ambiguous characters as narrow. Those it gives 0
  // (combining marks, variation selectors) stay 0.
  if (w == 1 && ambiguous == AmbiguousWidth::Wide && isAmbiguous(cp)) return 2;
  return w;
}

// What measuring needs of a code point of the Basic Multilingual Plane,
// looked up in utf8proc once per run: long lists repeat the same few
// hundred characters. A byte per code point, filled as they are met (the
// table's rows are measured on the reading threads).
constexpr std::uint8_t kKnown = 0x80;
constexpr std::uint8_t kPlain = 0x40;      // grapheme break class Other
constexpr std::uint8_t kAmbiguous = 0x20;  // narrow, but wide where ambiguous ones are
constexpr std::uint8_t kWidthBits = 0x03;
std::array<std::atomic<std::uint8_t>, 0x10000> gInfo{};

[[gnu::noinline]] std::uint8_t lookUpInfo(char32_t cp) {
  std::uint8_t info;
  const int narrow = lookedUpWidth(cp, AmbiguousWidth::Narrow);
  info = kKnown | static_cast<std::uint8_t>(narrow);
  if (narrow == 1 && lookedUpWidth(cp, AmbiguousWidth::Wide) == 2) info |= kAmbiguous;
  if (utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass ==
      UTF8PROC_BOUNDCLASS_OTHER) {
    info |= kPlain;
  }
  // Every thread computes the same byte: whichever store lands is right.
  gInfo[cp].store(info, std::memory_order_relaxed);
  return info;
}

inline std::uint8_t infoOf(char32_t cp) {
  const std::uint8_t info = gInfo[cp].load(std::memory_order_relaxed);
  return (info & kKnown) ? info : lookUpInfo(cp);
}

int charWidth(char32_t cp, AmbiguousWidth ambiguous) {
  if (cp >= 0x10000) return lookedUpWidth(cp, ambiguous);
  const std::uint8_t info = infoOf(cp);
  if ((info & kAmbiguous) && ambiguous == AmbiguousWidth::Wide) return 2;
  return info & kWidthBits;
}

bool isPlain(char32_t cp) { return cp < 0x10000 && (infoOf(cp) & kPlain); }

// True when a grapheme cluster boundary lies between `prev` and `c`. Two
// ASCII characters always have one between them, CR LF excepted; the
// segmentation state then starts afresh. So do two characters of the class
// Other when no rule is under way (the state is the start or Other): only
// rule GB999 applies to them, and it leaves the state at Other, as utf8proc
// would.
bool breaksBetween(utf8proc_int32_t prev, utf8proc_int32_t c, utf8proc_int32_t& state) {
  if (prev < 0x80 && c < 0x80 && !(prev == '\r' && c == '\n')) {
    state = UTF8PROC_BOUNDCLASS_START;
    return true;
  }
  const bool settled = state == UTF8PROC_BOUNDCLASS_OTHER ||
                       (state == UTF8PROC_BOUNDCLASS_START && isPlain(static_cast<char32_t>(prev)));
  if (settled && isPlain(static_cast<char32_t>(c))) {
    state = UTF8PROC_BOUNDCLASS_OTHER;
    return true;
  }
  return utf8proc_grapheme_break_stateful(prev, c, &state);
}

// Calls `visit` with the width of each grapheme cluster of `s` and the
// offset of the byte after it, in order. `s` must start at a cluster
// boundary.
template <typename Visit>
void forEachCluster(std::string_view s, AmbiguousWidth ambiguous, Visit visit) {
  int cluster = 0;  // width of the current cluster so far
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = -1;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const Decoded d = decodeUtf8At(s, i);
    const char32_t cp = d.valid() ? d.cp : kReplacement;
    i += d.size;
    const auto c = static_cast<utf8proc_int32_t>(cp);
    if (prev >= 0 && breaksBetween(prev, c, state)) {
      visit(static_cast<std::size_t>(cluster), start);
      cluster = 0;
    }
    if (cluster == 0) cluster = charWidth(cp, ambiguous);
    prev = c;
  }
  if (prev >= 0) visit(static_cast<std::size_t>(cluster), s.size());
}

// The general path: the sum of the cluster widths.
std::size_t clusterWidth(std::string_view s, AmbiguousWidth ambiguous) {
  std::size_t total = 0;
  forEachCluster(s, ambiguous, [&total](std::size_t width, std::size_t) { total += width; });
  return total;
}

}  // namespace

bool isEastAsianLocale(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.") ||
      locale.starts_with("C-"))
    return false;
  std::string_view named = locale;
  if (const std::size_t start = shapedCodeSetStart(locale); start != std::string_view::npos)
    named = locale.substr(start);
  std::string codeSet(named);
  for (char& c : codeSet)
    if (isUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  if (codeSet.ends_with("@cjk_narrow")) return false;
  if (const std::size_t at = codeSet.find('@'); at != std::string::npos) codeSet.resize(at);

  static constexpr std::array<std::string_view, 13> kEastAsianCodeSets = {
      "jis",   "eucjp", "euckr", "euccn", "sjis", "cp932", "cp51932",
      "cp936", "cp949", "cp950", "big5",  "gbk",  "gb2312"};
  if (std::find(kEastAsianCodeSets.begin(), kEastAsianCodeSets.end(), codeSet) !=
      kEastAsianCodeSets.end())
    return true;
  if (codeSet == "utf-8" || codeSet == "utf8")
    return locale.starts_with("ja") || locale.starts_with("ko") || locale.starts_with("zh");
  return false;
}

AmbiguousWidth ambiguousWidth(const LookupEnv& lookupEnv) {
  if (!lookupEnv) return AmbiguousWidth::Narrow;
  if (const std::string v = lookupEnv(kEastAsianWidthVariable); !v.empty())
    return v == "1" ? AmbiguousWidth::Wide : AmbiguousWidth::Narrow;
  for (const std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const std::string v = lookupEnv(name); !v.empty())
      return isEastAsianLocale(v) ? AmbiguousWidth::Wide : AmbiguousWidth::Narrow;
  }
  return AmbiguousWidth::Narrow;
}

std::size_t displayWidth(std::string_view text, AmbiguousWidth ambiguous) {
  // Most cells are ASCII, where every character is a cluster of its own.
  std::size_t width = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) break;
    width += asciiWidth(b);
  }
  if (i == text.size()) return width;
  // The last ASCII character may begin the cluster that the rest continues
  // (a letter and its combining mark), so segmentation starts there.
  if (i > 0) {
    --i;
    width -= asciiWidth(static_cast<unsigned char>(text[i]));
  }
  return width + clusterWidth(text.substr(i), ambiguous);
}

std::size_t rowsAt(std::string_view text, std::size_t columns, AmbiguousWidth ambiguous) {
  if (columns == 0) return 1;
  std::size_t rows = 1;
  std::size_t column = 0;  // columns used in the current row
  forEachCluster(text, ambiguous, [&](std::size_t width, std::size_t) {
    if (width == 0) return;
    // Terminals move a character that does not fit to the next row rather
    // than split it; one wider than a whole row fills a row of its own.
    if (column > 0 && column + width > columns) {
      ++rows;
      column = 0;
    }
    column += width;
  });
  return rows;
}

std::size_t fittingPrefix(std::string_view text, std::size_t columns, AmbiguousWidth ambiguous) {
  std::size_t used = 0;
  std::size_t fits = 0;
  bool full = false;
  forEachCluster(text, ambiguous, [&](std::size_t width, std::size_t end) {
    if (full || used + width > columns) {
      full = true;
      return;
    }
    used += width;
    fits = end;
  });
  return fits;
}

}  // namespace sorvo::text
