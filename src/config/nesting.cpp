#include "config/nesting.hpp"

#include <string>
#include <vector>

namespace sorvo::config {
namespace {

// An array or inline table still open in a value.
struct Open {
  char close;         // ']' or '}'
  std::size_t outer;  // the level of the value that holds it
};

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t limit) : m_s(text), m_limit(limit) {}

  Nesting run() {
    while (m_i < m_s.size() && !over()) {
      if (m_open.empty()) {
        statement();
      } else {
        valuePart();
      }
    }
    return m_result;
  }

 private:
  bool over() const { return m_result.depth > m_limit; }

  // The value being scanned stands at `level`; `at` is where its key,
  // header or bracket starts.
  void reach(std::size_t level, std::size_t at) {
    m_level = level;
    if (level > m_result.depth) m_result = {level, at};
  }

  // An element of the innermost array starts here: it stands one level
  // below the array (an empty array adds no level).
  void element() {
    if (!m_open.empty() && m_open.back().close == ']') reach(m_open.back().outer + 1, m_i);
  }

  char at(std::size_t i) const { return i < m_s.size() ? m_s[i] : '\0'; }

  void skipBlanks() {
    while (at(m_i) == ' ' || at(m_i) == '\t' || at(m_i) == '\r') ++m_i;
  }

  // Up to the line feed, which stays for the caller.
  void skipComment() {
    while (m_i < m_s.size() && m_s[m_i] != '\n') ++m_i;
  }

  // A string of any of the four kinds, from its opening quote. A single-line
  // string ends at the line feed if it is not closed (the parser refuses it).
  void skipString() {
    const char quote = m_s[m_i];
    const bool basic = quote == '"';
    if (at(m_i + 1) == quote && at(m_i + 2) == quote) {
      m_i += 3;
      while (m_i < m_s.size()) {
        if (basic && m_s[m_i] == '\\') {
          m_i += 2;
        } else if (m_s[m_i] == quote && at(m_i + 1) == quote && at(m_i + 2) == quote) {
          m_i += 3;
          // Up to two quotes may stand right before the closing three.
          for (int extra = 0; extra < 2 && at(m_i) == quote; ++extra) ++m_i;
          return;
        } else {
          ++m_i;
        }
      }
      return;
    }
    ++m_i;
    while (m_i < m_s.size() && m_s[m_i] != '\n') {
      if (basic && m_s[m_i] == '\\') {
        m_i += 2;
        continue;
      }
      if (m_s[m_i++] == quote) return;
    }
  }

  // The parts of a key or header, up to (not past) `end`, a line feed or the
  // end of the text: one more than the dots outside quotes.
  std::size_t keyParts(char end) {
    std::size_t parts = 1;
    while (m_i < m_s.size()) {
      const char c = m_s[m_i];
      if (c == end || c == '\n') break;
      if (c == '"' || c == '\'') {
        skipString();
        continue;
      }
      if (c == '.') ++parts;
      ++m_i;
    }
    return parts;
  }

  // At the root level, between values: blank lines, comments, headers, and
  // the key of a pair, whose value follows.
  void statement() {
    skipBlanks();
    const char c = at(m_i);
    if (c == '\n') {
      ++m_i;
    } else if (c == '#') {
      skipComment();
    } else if (c == '[') {
      const std::size_t start = m_i++;
      const bool arrayOfTables = at(m_i) == '[';
      if (arrayOfTables) ++m_i;
      const std::size_t parts = keyParts(']');
      m_table = parts + (arrayOfTables ? 1 : 0);
      reach(m_table, start);
      while (at(m_i) == ']') ++m_i;
      restOfLine();
    } else if (m_i < m_s.size()) {
      if (pairKey(m_table)) rootValue();
    }
  }

  // What may follow a header or a value on its line: blanks and a comment.
  // Anything else is malformed; it is skipped so the scan stays on lines.
  void restOfLine() {
    while (m_i < m_s.size() && m_s[m_i] != '\n') {
      if (m_s[m_i] == '#') {
        skipComment();
      } else if (m_s[m_i] == '"' || m_s[m_i] == '\'') {
        skipString();
      } else {
        ++m_i;
      }
    }
  }

  // A key up to its "="; true when the "=" was found. Its value then stands
  // at `base` plus the key's parts.
  bool pairKey(std::size_t base) {
    const std::size_t start = m_i;
    const std::size_t parts = keyParts('=');
    if (at(m_i) != '=') return false;
    ++m_i;
    reach(base + parts, start);
    return true;
  }

  // A value at the root level: a scalar ends with its line; an array or an
  // inline table is scanned by valuePart until it closes.
  void rootValue() {
    while (m_i < m_s.size() && m_s[m_i] != '\n' && !over()) {
      const char c = m_s[m_i];
      if (c == '[' || c == '{') {
        openValue();
        while (!m_open.empty() && m_i < m_s.size() && !over()) valuePart();
        if (!m_open.empty()) return;
        continue;
      }
      if (c == '#') {
        skipComment();
      } else if (c == '"' || c == '\'') {
        skipString();
      } else {
        ++m_i;
      }
    }
  }

  void openValue() {
    element();
    const char c = m_s[m_i++];
    // In well-formed text every open array or inline table stands at a level
    // of its own, so more of them open than the limit means the text is too
    // deep (or malformed).
    if (m_open.size() >= m_limit) {
      m_result = {m_limit + 1, m_i - 1};
      return;
    }
    m_open.push_back({c == '[' ? ']' : '}', m_level});
    // An array's elements, an inline table's keys, reach the levels below.
    if (c == '{') inlineKey();
  }

  // The key of a pair in the innermost inline table, or its end ("{}", or a
  // trailing "}" that the parser refuses).
  void inlineKey() {
    skipBlanks();
    if (at(m_i) == '}') return;
    pairKey(m_open.back().outer);
  }

  // One step inside an open array or inline table.
  void valuePart() {
    const char c = m_s[m_i];
    switch (c) {
      case '[':
      case '{':
        openValue();
        return;
      case ']':
      case '}':
        ++m_i;
        m_level = m_open.back().outer;
        m_open.pop_back();
        return;
      case ',':
        ++m_i;
        if (m_open.back().close == '}') inlineKey();
        return;
      case '#':
        skipComment();
        return;
      case '"':
      case '\'':
        element();
        skipString();
        return;
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        ++m_i;
        return;
      default:
        element();
        ++m_i;
    }
  }

  std::string_view m_s;
  std::size_t m_limit;
  std::size_t m_i = 0;
  std::size_t m_table = 0;  // the level of the last header's table
  std::size_t m_level = 0;  // the level of the value being scanned
  std::vector<Open> m_open;
  Nesting m_result;
};

}  // namespace

Nesting measureNesting(std::string_view text, std::size_t limit) {
  return Scanner(text, limit).run();
}

errors::Status checkNesting(std::string_view text, std::size_t limit) {
  const Nesting found = measureNesting(text, limit);
  if (found.depth <= limit) return {};
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < found.offset && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {  // a code point's first byte
      ++column;
    }
  }
  return errors::message("toml: line " + std::to_string(line) + " (column " +
                         std::to_string(column) + "): nested deeper than " + std::to_string(limit) +
                         " levels");
}

}  // namespace sorvo::config
