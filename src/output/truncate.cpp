#include "output/truncate.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace sorvo::output {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// One code point of the input: its length in bytes and what it is.
struct Step {
  std::size_t size;
  bool space;
  bool invalid;
};

bool isAsciiSpace(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
bool isAsciiWordByte(unsigned char b) { return b < 0x80 && !isAsciiSpace(b); }

// The white space of three bytes: U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool isWideWhiteSpace(char32_t cp) {
  return cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// A code point that is not ASCII. The white space among the two-byte forms
// is U+0085 and U+00A0; among the three-byte forms, isWideWhiteSpace's.
Step decodeStep(std::string_view s, std::size_t i) {
  const text::Decoded d = text::decodeUtf8At(s, i);
  if (!d.valid()) return {1, false, true};
  switch (d.size) {
    case 2:
      return {2, d.cp == 0x85 || d.cp == 0xA0, false};
    case 3:
      return {3, isWideWhiteSpace(d.cp), false};
    default:
      return {d.size, text::isWhiteSpace(d.cp), false};
  }
}

inline Step step(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, isAsciiSpace(b), false};
  return decodeStep(s, i);
}

// True when `s` is ASCII that collapsing leaves as it is: single spaces
// between words and no other white space.
bool isSettledAscii(std::string_view s) {
  bool afterSpace = true;  // a leading space is not settled
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || (b >= 0x09 && b <= 0x0D)) return false;
    const bool space = b == ' ';
    if (space && afterSpace) return false;
    afterSpace = space;
  }
  return !afterSpace;
}

// Replaces, from `start` on, every byte of `out` that is not valid UTF-8 by
// U+FFFD.
void replaceInvalid(std::string& out, std::size_t start) {
  const std::string_view s(out);
  bool any = false;
  for (std::size_t i = start; i < s.size() && !any;) {
    const Step st = step(s, i);
    any = st.invalid;
    i += st.size;
  }
  if (!any) return;
  std::string fixed;
  for (std::size_t i = start; i < s.size();) {
    const Step st = step(s, i);
    if (st.invalid) {
      text::appendUtf8(fixed, 0xFFFD);
    } else {
      fixed.append(s, i, st.size);
    }
    i += st.size;
  }
  out.resize(start);
  out += fixed;
}

// The length of the plain code point at `i`: printable ASCII, or a well-
// formed two- or three-byte form that is not white space; a single space
// sets `space`. 0 for anything else (other white space, controls, four-byte
// forms, bytes that are not UTF-8), which the general way takes.
std::size_t plainAt(std::string_view s, std::size_t i, bool& space) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  space = b0 == ' ';
  if (b0 >= 0x20 && b0 < 0x7F) return 1;
  if (b0 < 0xC2 || b0 >= 0xF0) return 0;
  const std::size_t size = b0 < 0xE0 ? 2 : 3;
  if (s.size() - i < size) return 0;
  const Step st = decodeStep(s, i);
  return st.invalid || st.space ? 0 : st.size;
}

// Most long texts: words of plain code points with single spaces between
// them, nothing to collapse. Looks no further than the (n + 1)th code point,
// and hands the text to the general way (false, nothing appended) as soon as
// anything else turns up.
bool appendPlain(std::string& out, std::string_view text, std::size_t n) {
  std::size_t count = 0;
  std::size_t cut = 0;  // where the first n - 1 code points end
  bool afterSpace = true;
  for (std::size_t i = 0; i < text.size();) {
    bool space = false;
    const std::size_t size = plainAt(text, i, space);
    if (size == 0 || (space && afterSpace)) return false;
    if (++count == n + 1) {
      // A space there may be trailing white space, which is no excess.
      if (space) {
        bool next = false;
        if (i + 1 == text.size() || plainAt(text, i + 1, next) == 0 || next) return false;
      }
      out.append(text.substr(0, cut));
      out += kEllipsis;
      return true;
    }
    i += size;
    if (count + 1 == n) cut = i;
    afterSpace = space;
  }
  if (afterSpace) return false;  // empty, or a trailing space to drop
  out.append(text);
  return true;
}

}  // namespace

void appendTruncated(std::string& out, std::string_view text, std::size_t n) {
  if (n == 0) return;
  // Most cells: short ASCII with nothing to collapse.
  if (text.size() <= n && isSettledAscii(text)) {
    out.append(text);
    return;
  }
  if (appendPlain(out, text, n)) return;
  const std::size_t start = out.size();
  std::size_t count = 0;  // code points of the joined text so far
  // Where in `out` the first n - 1 code points end, once known.
  std::size_t cut = n == 1 ? start : std::string::npos;
  std::size_t i = 0;
  while (count <= n) {
    Step st{};
    while (i < text.size() && (st = step(text, i)).space) i += st.size;
    if (i == text.size()) break;
    if (count > 0) {
      out.push_back(' ');
      if (++count == n - 1) cut = out.size();
    }
    // The word up to the next white space, or up to the first code point
    // past n (the text is too long then), appended in one piece.
    const std::size_t word = i;
    const std::size_t base = out.size();
    while (i < text.size() && count <= n) {
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        // A run of ASCII: one code point per byte.
        const std::size_t stop = std::min(text.size(), i + (n + 1 - count));
        std::size_t j = i;
        while (j < stop && isAsciiWordByte(static_cast<unsigned char>(text[j]))) ++j;
        if (j == i) break;  // white space
        if (count < n - 1 && count + (j - i) >= n - 1) cut = base + (i - word) + (n - 1 - count);
        count += j - i;
        i = j;
        continue;
      }
      const Step st = decodeStep(text, i);
      if (st.space) break;
      i += st.size;
      if (++count == n - 1) cut = base + (i - word);
    }
    out.append(text, word, i - word);
  }
  if (count <= n) return;
  out.resize(cut);
  replaceInvalid(out, start);
  out += kEllipsis;
}

std::string truncate(std::string_view text, std::size_t n) {
  std::string out;
  appendTruncated(out, text, n);
  return out;
}

}  // namespace sorvo::output
