// Cutting a JSON array into the bytes of its elements, strictly. Both ways
// of reading a list use it (the whole body at once, and a body that arrives
// in pieces), so they accept and refuse the very same framing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/result.hpp"

namespace sorvo::records::detail {

// Looks at the bytes that frame a list: the opening bracket, the commas
// between elements at the list's own level, the closing bracket, white space
// around them, and inside each element its brackets and strings. Each
// element's own bytes are for the element reader to judge. A list framed in
// any other way is broken: a byte after the closing bracket, an element
// missing, a bracket that closes what it did not open (so a '}' between two
// elements is never taken for a comma), a list that never closes, nesting
// deeper than json::kMaxDepth.
//
// The bytes are looked at 64 at a time: the quotes that no backslash escapes
// tell which bytes are inside texts, and only the framing bytes outside
// texts need a look of their own. Positions are offsets into one buffer that
// the caller may shorten at its front (dropped()); the framer keeps its
// place across calls, so the bytes may arrive in pieces of any size.
class ArrayFramer {
 public:
  enum class Step {
    Element,   // `element` holds the next element, white space trimmed
    NeedMore,  // the bytes ran out; more may follow
    Done,      // the list is closed, and only white space followed so far
    NotArray,  // the document does not start with '[': read it whole
    Broken,    // the framing is not a list's: failure() says why
  };
  struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  // Looks at the buffer `s` of `n` bytes (followed by at least 64 readable
  // bytes) from where the last call stopped. With `last`, no bytes follow
  // `n`: a list still open then is broken.
  Step next(const char* s, std::size_t n, bool last, Range& element);

  // The first byte still needed: the start of the element being looked at,
  // or the place where the framer stopped.
  std::size_t keepFrom() const;
  // The first `count` bytes (at most keepFrom()) are gone from the buffer.
  void dropped(std::size_t count);

  // Why the framing is broken: a one-line "json: ..." message.
  errors::Error failure() const;

 private:
  enum class State { Start, First, Next, InElement, After, NotArray, Broken };

  bool findElementEnd(const char* s, std::size_t n);
  Step breakWith(const char* reason);
  bool open(bool brace);
  bool close(bool brace);

  State m_state = State::Start;
  std::size_t m_pos = 0;
  std::size_t m_elementStart = 0;
  // Inside the element: how deep, and for each level whether a brace or a
  // bracket opened it (one bit per level).
  std::size_t m_depth = 0;
  std::array<std::uint64_t, 16> m_braces{};
  bool m_inString = false;
  std::uint64_t m_escaped = 0;  // 1 when the byte at m_pos is escaped
  std::string m_reason;
};

}  // namespace sorvo::records::detail
