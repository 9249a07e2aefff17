#include "records/array_framer.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/limits.hpp"

namespace sorvo::records::detail {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Where the quotes, backslashes and the bytes that frame an element
// ('{', '}', '[', ']', ',') lie in 64 bytes: one bit per byte.
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t backslashes = 0;
  std::uint64_t brackets = 0;  // '{', '}', '[', ']'
  std::uint64_t commas = 0;
};

#if defined(__SSE2__)
BlockMasks classify(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i comma = _mm_set1_epi8(',');
  // '[' and ']' differ from '{' and '}' only in the 0x20 bit.
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  BlockMasks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(v, lower);
    const __m128i brackets =
        _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close));
    const auto bits = [](__m128i x) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x)));
    };
    m.quotes |= bits(_mm_cmpeq_epi8(v, quote)) << (16 * k);
    m.backslashes |= bits(_mm_cmpeq_epi8(v, backslash)) << (16 * k);
    m.brackets |= bits(brackets) << (16 * k);
    m.commas |= bits(_mm_cmpeq_epi8(v, comma)) << (16 * k);
  }
  return m;
}
#else
BlockMasks classify(const char* p) {
  BlockMasks m;
  for (int k = 0; k < 64; ++k) {
    const char c = p[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (c == '"') m.quotes |= bit;
    if (c == '\\') m.backslashes |= bit;
    if (c == ',') m.commas |= bit;
    if (c == '{' || c == '}' || c == '[' || c == ']') m.brackets |= bit;
  }
  return m;
}
#endif

// The bits above bit `k`.
std::uint64_t above(unsigned k) { return k >= 63 ? 0 : ~std::uint64_t{0} << (k + 1); }

// Bit k of the result is the parity of bits 0 to k of `x`: applied to the
// quotes, it marks the bytes from an opening quote up to its closing one.
std::uint64_t prefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The bytes of a block that a backslash escapes, given the backslashes and
// whether the block's first byte is escaped (`carry`, 0 or 1); `carry` becomes
// whether the byte after the block is. Runs of backslashes are paired off
// without a loop: a run's first backslash escapes the second, and so on.
std::uint64_t escapedBytes(std::uint64_t backslashes, std::uint64_t& carry) {
  if (backslashes == 0) {
    const std::uint64_t escaped = carry;
    carry = 0;
    return escaped;
  }
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  backslashes &= ~carry;
  const std::uint64_t followsBackslash = backslashes << 1 | carry;
  const std::uint64_t oddRunStarts = backslashes & ~kEven & ~followsBackslash;
  std::uint64_t evenRuns = 0;
  carry = __builtin_add_overflow(oddRunStarts, backslashes, &evenRuns) ? 1 : 0;
  return (kEven ^ (evenRuns << 1)) & followsBackslash;
}

}  // namespace

ArrayFramer::Step ArrayFramer::next(const char* s, std::size_t n, bool last, Range& element) {
  for (;;) {
    switch (m_state) {
      case State::Start:
      case State::First:
      case State::Next:
      case State::After: {
        while (m_pos < n && isSpace(s[m_pos])) ++m_pos;
        if (m_pos == n) {
          if (m_state == State::After) return Step::Done;
          if (!last) return Step::NeedMore;
          // White space only: the whole-document reader says what is wrong.
          if (m_state == State::Start) {
            m_state = State::NotArray;
            return Step::NotArray;
          }
          return breakWith("unexpected end of JSON input");
        }
        const char c = s[m_pos];
        if (m_state == State::Start) {
          if (c != '[') {
            // null, or not a list at all: the whole-document reader says which.
            m_state = State::NotArray;
            return Step::NotArray;
          }
          ++m_pos;
          m_state = State::First;
        } else if (m_state == State::After) {
          return breakWith("invalid character after top-level value");
        } else if (m_state == State::First && c == ']') {
          ++m_pos;
          m_state = State::After;
        } else {
          m_elementStart = m_pos;
          m_depth = 0;
          m_inString = false;
          m_escaped = 0;
          m_state = State::InElement;
        }
        break;
      }
      case State::InElement: {
        if (!findElementEnd(s, n)) {
          if (m_state == State::Broken) return Step::Broken;
          if (last) return breakWith("unexpected end of JSON input");
          return Step::NeedMore;
        }
        std::size_t end = m_pos;
        while (end > m_elementStart && isSpace(s[end - 1])) --end;
        if (end == m_elementStart) {  // "[,", ",,", ",]"
          return breakWith(s[m_pos] == ','
                               ? "invalid character ',' looking for beginning of value"
                               : "invalid character ']' looking for beginning of value");
        }
        element = {m_elementStart, end};
        m_state = s[m_pos] == ']' ? State::After : State::Next;
        ++m_pos;
        return Step::Element;
      }
      case State::NotArray:
        return Step::NotArray;
      case State::Broken:
        return Step::Broken;
    }
  }
}

ArrayFramer::Step ArrayFramer::breakWith(const char* reason) {
  m_state = State::Broken;
  m_reason = reason;
  return Step::Broken;
}

// A level opens inside the element; the list itself is the first level.
bool ArrayFramer::open(bool brace) {
  if (m_depth + 2 > json::kMaxDepth) {
    breakWith("exceeded max depth");
    return false;
  }
  const std::uint64_t bit = std::uint64_t{1} << (m_depth & 63);
  std::uint64_t& word = m_braces[m_depth >> 6];
  word = brace ? (word | bit) : (word & ~bit);
  ++m_depth;
  return true;
}

// A level closes inside the element: its bracket must match the opening one.
bool ArrayFramer::close(bool brace) {
  const std::size_t level = m_depth - 1;
  const bool opened = (m_braces[level >> 6] >> (level & 63)) & 1;
  if (opened != brace) {
    breakWith(brace ? "invalid character '}' after array element"
                    : "invalid character ']' after object key:value pair");
    return false;
  }
  m_depth = level;
  return true;
}

// Moves m_pos to the "," or "]" that ends the element at its own level,
// keeping the string, escape and nesting state when the bytes run out first
// (false, the state still InElement) or the framing breaks (false, Broken).
// Reading a block may pass the end of the bytes by up to 63: the buffer's
// padding is there.
bool ArrayFramer::findElementEnd(const char* s, std::size_t n) {
  std::size_t i = m_pos;
  std::uint64_t carry = m_escaped;
  while (i < n) {
    const std::size_t left = n - i;
    const std::uint64_t valid = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    const BlockMasks m = classify(s + i);
    const std::uint64_t escaped = escapedBytes(m.backslashes & valid, carry);
    // In a block cut short, the byte after its end is the next one to look at.
    if (left < 64) carry = (escaped >> left) & 1;
    const std::uint64_t quotes = m.quotes & valid & ~escaped;
    const std::uint64_t inside = prefixXor(quotes) ^ (m_inString ? ~std::uint64_t{0} : 0);
    const std::uint64_t brackets = m.brackets & ~inside & valid;
    const std::uint64_t framing = brackets | (m.commas & ~inside & valid);
    // Inside the element's own brackets a comma frames nothing: only the
    // brackets are looked at until the element is back at the list's level.
    std::uint64_t events = m_depth > 0 ? brackets : framing;
    for (; events != 0; events &= events - 1) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(events));
      const std::size_t at = i + bit;
      const char c = s[at];
      bool framed = true;
      if (c == '{' || c == '[') {
        framed = open(c == '{');
        if (framed && m_depth == 1) events = (brackets & above(bit)) | (std::uint64_t{1} << bit);
      } else if (m_depth > 0) {
        framed = close(c == '}');
        if (framed && m_depth == 0) events = (framing & above(bit)) | (std::uint64_t{1} << bit);
      } else if (c == '}') {
        // At the list's own level only a comma or the closing bracket may
        // follow an element.
        breakWith("invalid character '}' after array element");
        framed = false;
      } else {  // the comma or the bracket that ends the element
        m_pos = at;
        m_inString = false;
        m_escaped = 0;
        return true;
      }
      if (!framed) {
        m_pos = at;
        return false;
      }
    }
    if (std::popcount(quotes) % 2 != 0) m_inString = !m_inString;
    i += left >= 64 ? 64 : left;
  }
  m_pos = n;
  m_escaped = carry;
  return false;
}

std::size_t ArrayFramer::keepFrom() const {
  return m_state == State::InElement ? m_elementStart : m_pos;
}

void ArrayFramer::dropped(std::size_t count) {
  m_pos -= count;
  m_elementStart -= std::min(m_elementStart, count);
}

errors::Error ArrayFramer::failure() const { return errors::message("json: " + m_reason); }

}  // namespace sorvo::records::detail
