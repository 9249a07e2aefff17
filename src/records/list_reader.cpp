#include "records/list_reader.hpp"

#include <cerrno>
#include <cstring>

#include "records/decode.hpp"
#include "records/document.hpp"
#include "records/element.hpp"

namespace sorvo::records {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

template <class T>
void ListReader<T>::feed(std::string_view piece) noexcept {
  if (piece.empty() || m_state == State::Failed) return;
  m_fedAny = true;
  if (!m_pending.append(piece.data(), piece.size())) {
    m_failure = errors::fromErrno(ENOMEM, "read body");
    m_state = State::Failed;
    return;
  }
  if (m_state == State::Whole || m_state == State::Broken) return;
  try {
    process();
  } catch (...) {
    // Only memory can run out in here.
    m_failure = errors::fromErrno(ENOMEM, "read body");
    m_state = State::Failed;
  }
  compact();
}

template <class T>
void ListReader<T>::process() {
  const char* s = m_pending.data();
  const std::size_t n = m_pending.size();
  for (;;) {
    switch (m_state) {
      case State::Start:
      case State::First:
      case State::Next:
      case State::After: {
        while (m_pos < n && isSpace(s[m_pos])) ++m_pos;
        if (m_pos == n) return;
        const char c = s[m_pos];
        if (m_state == State::Start) {
          if (c != '[') {
            // null, or not a list at all: the whole-document decoder says which.
            m_state = State::Whole;
            return;
          }
          ++m_pos;
          m_state = State::First;
        } else if (m_state == State::After) {
          // Only white space may follow the list.
          breakAt(m_pos, "[]");
          return;
        } else if (m_state == State::First && c == ']') {
          ++m_pos;
          m_state = State::After;
        } else {
          m_elementStart = m_pos;
          m_depth = 0;
          m_inString = false;
          m_state = State::InElement;
        }
        break;
      }
      case State::InElement: {
        if (!findElementEnd()) return;
        std::size_t end = m_pos;
        while (end > m_elementStart && isSpace(s[end - 1])) --end;
        if (end == m_elementStart) {  // "[,", ",,", ",]"
          breakAt(m_elementStart, "[");
          return;
        }
        readElement(end);
        if (m_state == State::Failed) return;
        m_state = s[m_pos] == ']' ? State::After : State::Next;
        ++m_pos;
        break;
      }
      case State::Whole:
      case State::Broken:
      case State::Failed:
        return;
    }
  }
}

// Moves m_pos to the "," or "]" that ends the element at depth 0, keeping
// the string and nesting state when the bytes run out first (false).
template <class T>
bool ListReader<T>::findElementEnd() {
  const char* s = m_pending.data();
  const std::size_t n = m_pending.size();
  std::size_t i = m_pos;
  while (i < n) {
    if (m_inString) {
      const void* q = std::memchr(s + i, '"', n - i);
      if (q == nullptr) {
        i = n;
        break;
      }
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - s);
      // The opening quote stops the count: it lies within the element.
      std::size_t slashes = 0;
      while (s[at - 1 - slashes] == '\\') ++slashes;
      i = at + 1;
      if (slashes % 2 == 0) m_inString = false;
      continue;
    }
    const char c = s[i];
    if (c == '"') {
      m_inString = true;
    } else if (c == '{' || c == '[') {
      ++m_depth;
    } else if (c == '}' || c == ']') {
      if (m_depth == 0) {
        m_pos = i;
        return true;
      }
      --m_depth;
    } else if (c == ',' && m_depth == 0) {
      m_pos = i;
      return true;
    }
    ++i;
  }
  m_pos = i;
  return false;
}

template <class T>
void ListReader<T>::readElement(std::size_t end) {
  const std::string_view bytes(m_pending.data() + m_elementStart, end - m_elementStart);
  errors::Status st = detail::readShallow(m_texts, bytes, m_element);
  if (!st.ok()) {
    m_failure = st.error();
    m_state = State::Failed;
    return;
  }
  m_each(m_element);
  m_texts.reset();
}

// The framing is not that of a plain array. The failure text comes from
// reading the rest, from `from` on, behind `prefix`, once it has all arrived.
template <class T>
void ListReader<T>::breakAt(std::size_t from, std::string_view prefix) {
  m_pending.dropFront(from);
  m_pos = 0;
  m_brokenPrefix = prefix;
  m_state = State::Broken;
}

// Forgets the bytes used up, so only the unfinished element stays.
template <class T>
void ListReader<T>::compact() {
  std::size_t used = 0;
  switch (m_state) {
    case State::Start:
    case State::First:
    case State::Next:
    case State::After:
      used = m_pos;
      break;
    case State::InElement:
      used = m_elementStart;
      break;
    case State::Failed:
      m_pending = json::Buffer{};
      m_pos = 0;
      return;
    case State::Whole:
    case State::Broken:
      return;
  }
  // Moving a few bytes to the front is cheaper than letting the buffer grow.
  m_pending.dropFront(used);
  m_pos -= used;
  m_elementStart -= std::min(m_elementStart, used);
}

template <class T>
errors::Status ListReader<T>::finish() {
  switch (m_state) {
    case State::Failed:
      return *m_failure;
    case State::Start:
      if (!m_fedAny) return {};
      return detail::syntaxError("unexpected end of JSON input");
    case State::After:
      return {};
    case State::Whole: {
      Document doc{std::move(m_pending), {}};
      return validate<List<T>>(doc);
    }
    case State::First:
    case State::Next:
      // The body ended inside the list.
      breakAt(m_pos, "[");
      break;
    case State::InElement:
      breakAt(m_elementStart, "[");
      break;
    case State::Broken:
      break;
  }
  Document doc;
  if (!doc.bytes.append(m_brokenPrefix.data(), m_brokenPrefix.size()) ||
      !doc.bytes.append(m_pending.data(), m_pending.size())) {
    return errors::fromErrno(ENOMEM, "read body");
  }
  m_pending = json::Buffer{};
  if (errors::Status st = validate<List<T>>(doc); !st.ok()) return st;
  return detail::syntaxError("invalid syntax");
}

template class ListReader<Request>;

}  // namespace sorvo::records
