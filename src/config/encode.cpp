/*
 * Turns a TOML tree into the text of a file. encodeToml runs one Writer over the tree; its body
 * method writes tables and arrays of tables under headers, and its value method writes what fits
 * on the right of an equals sign, both recursing with a level count. Failures do not travel
 * through return values: they are noted in the Writer's badPath and tooDeep, so the text counts
 * only once encodeToml has looked at both.
 */
#include "config/encode.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/nesting.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace sorvo::config {
namespace {

// The writer recurses once per level of the tree. A file read from disk is
// refused beyond kMaxNesting, which leaves its tree at most twice as deep
// (see Nesting); a deeper tree is refused here rather than overflowing.
constexpr size_t kMaxTreeDepth = 2 * kMaxNesting;

// Bytes from 0x80 up do not count as controls, so the parts of a multi-byte UTF-8 character pass
// through unescaped.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    text::Decoded d = text::decodeUtf8(s);
    if (!d.valid()) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

std::string basicString(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (isControl(c)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string twoDigits(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}

std::string encodeDate(const toml::date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month},
                unsigned{d.day});
  return buf;
}

// Seconds always; the fraction with its trailing zeros dropped, when any.
std::string encodeTime(const toml::time& t) {
  std::string out = twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
  if (t.nanosecond != 0) {
    char buf[16];
    // The zero padding carries the place value: 50000000 ns gives "050000000", trimmed to "05" and
    // written ".05"; unpadded it would read as ".5".
    std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(t.nanosecond));
    std::string frac = buf;
    frac.erase(frac.find_last_not_of('0') + 1);
    out += "." + frac;
  }
  return out;
}

std::string encodeDateTime(const toml::date_time& dt) {
  std::string out = encodeDate(dt.date) + "T" + encodeTime(dt.time);
  if (dt.offset) {
    int minutes = dt.offset->minutes;
    if (minutes == 0) return out + "Z";
    // The sign comes from the total, before abs, because the hours may be zero: -30 gives
    // "-00:30", and -330 gives "-05:30".
    out += minutes < 0 ? '-' : '+';
    minutes = std::abs(minutes);
    out += twoDigits(static_cast<unsigned>(minutes / 60)) + ":" +
           twoDigits(static_cast<unsigned>(minutes % 60));
  }
  return out;
}

bool isArrayOfTables(const toml::node& node) {
  const toml::array* arr = node.as_array();
  // An empty array has to be written as "[]" on a pair line; as an array of tables it would
  // produce no header at all and the key would be lost.
  if (arr == nullptr || arr->empty()) return false;
  for (const toml::node& elem : *arr) {
    if (!elem.is_table()) return false;
  }
  return true;
}

// Walks the tree once, appending its text to `out`. `path` is the raw dotted
// path (for failures), `header` its encoded form (for table headers), and
// `level` how deep the table or value stands (the root table is 0).
class Writer {
 public:
  std::string out;
  std::string badPath;  // the first key path whose key or text is not UTF-8
  // Once set this stays set, and the walk winds down leaving `out` incomplete.
  bool tooDeep = false;

  // Goes over the table twice, plain pairs first and headed tables second, because a pair written
  // after a "[child]" line would belong to the child when read back.
  void body(const toml::table& table, const std::string& path, const std::string& header,
            size_t level) {
    if (deeper(level)) return;
    bool wrotePair = false;
    for (auto&& [key, node] : table) {
      if (node.is_table() || isArrayOfTables(node)) continue;
      out +=
          keyText(key.str(), path) + " = " + value(node, join(path, key.str()), level + 1) + "\n";
      wrotePair = true;
    }
    bool first = true;
    // Puts a blank line before a header unless it would be the first thing in this table's body,
    // so "[a]" holding nothing but table b is followed directly by "[a.b]".
    auto separate = [&] {
      if (!first || wrotePair) out += '\n';
      first = false;
    };
    for (auto&& [key, node] : table) {
      if (!node.is_table() && !isArrayOfTables(node)) continue;
      std::string childPath = join(path, key.str());
      std::string childHeader = keyText(key.str(), path);
      if (!header.empty()) childHeader = header + "." + childHeader;
      if (const toml::table* sub = node.as_table()) {
        separate();
        // The header is written even for an empty table, which would otherwise vanish from the
        // file.
        out += "[" + childHeader + "]\n";
        body(*sub, childPath, childHeader, level + 1);
        continue;
      }
      for (const toml::node& elem : *node.as_array()) {
        separate();
        out += "[[" + childHeader + "]]\n";
        // The array and its element count as one level each, the same as value and inlineArray
        // count them.
        body(*elem.as_table(), childPath, childHeader, level + 2);
      }
    }
  }

 private:
  // Returns the lasting flag rather than the test of this level, so siblings visited after the
  // limit was passed stop as well. A level equal to kMaxTreeDepth is still written.
  bool deeper(size_t level) {
    if (level > kMaxTreeDepth) tooDeep = true;
    return tooDeep;
  }

  // Joins raw keys for messages only: key "x.y" under "a" gives "a.x.y". Headers need the encoded
  // form and are built separately in body.
  static std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }

  std::string keyText(std::string_view key, const std::string& path) {
    check(key, join(path, key));
    return encodeKey(key);
  }

  void check(std::string_view text, const std::string& path) {
    // The first bad path is kept and later texts are no longer checked, though the walk goes on.
    if (badPath.empty() && !validUtf8(text)) badPath = path;
  }

  std::string value(const toml::node& node, const std::string& path, size_t level) {
    if (deeper(level)) return "";
    switch (node.type()) {
      case toml::node_type::string:
        check(node.as_string()->get(), path);
        return encodeString(node.as_string()->get());
      case toml::node_type::integer:
        return std::to_string(node.as_integer()->get());
      case toml::node_type::floating_point:
        return encodeFloat(node.as_floating_point()->get());
      case toml::node_type::boolean:
        return node.as_boolean()->get() ? "true" : "false";
      case toml::node_type::date:
        return encodeDate(node.as_date()->get());
      case toml::node_type::time:
        return encodeTime(node.as_time()->get());
      case toml::node_type::date_time:
        return encodeDateTime(node.as_date_time()->get());
      case toml::node_type::array:
        return inlineArray(*node.as_array(), path, level);
      // body sends tables and arrays of tables elsewhere, so the table case is reached just for
      // elements of a mixed array, as in [1, {a = 2}], and what is nested in them.
      case toml::node_type::table:
        return inlineTable(*node.as_table(), path, level);
      case toml::node_type::none:
        break;
    }
    return "";
  }

  std::string inlineArray(const toml::array& arr, const std::string& path, size_t level) {
    std::string s = "[";
    for (size_t i = 0; i < arr.size() && !tooDeep; ++i) {
      if (i > 0) s += ", ";
      // Elements carry the path of the array itself, without an index, so a message about bad text
      // names the array's key.
      s += value(arr[i], path, level + 1);
    }
    return s + "]";
  }

  // A table inside an inline array (one that also holds other values).
  std::string inlineTable(const toml::table& table, const std::string& path, size_t level) {
    std::string s = "{";
    bool first = true;
    for (auto&& [key, node] : table) {
      if (tooDeep) break;
      if (!first) s += ", ";
      first = false;
      s += keyText(key.str(), path) + " = " + value(node, join(path, key.str()), level + 1);
    }
    return s + "}";
  }
};

}  // namespace

// Picks the plainest form that can hold the key: api_base stays bare, "a b" gets single quotes,
// and a key with a single quote or a control character needs the escaped form. An empty key cannot
// be bare and becomes ''.
std::string encodeKey(std::string_view key) {
  bool bare = !key.empty();
  bool needsBasic = false;
  for (char ch : key) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_';
    if (!plain) bare = false;
    if (c == '\'' || isControl(c)) needsBasic = true;
  }
  if (bare) return std::string(key);
  if (needsBasic) return basicString(key);
  return "'" + std::string(key) + "'";
}

// Single quotes take backslashes and double quotes unescaped, so C:\x becomes 'C:\x'. A single
// quote or a control character other than tab forces the escaped form; encodeKey escapes a tab
// too.
std::string encodeString(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\'' || (isControl(c) && c != '\t')) return basicString(text);
  }
  return "'" + std::string(text) + "'";
}

std::string encodeFloat(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  // to_chars gives the shortest text that reads back as the same value, so 3.0 comes out as "3"
  // and would return as an integer; it is written "3.0". Text with an exponent, such as 1e+20, is
  // already a float.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

errors::Result<std::string> encodeToml(const toml::table& root) {
  Writer w;
  w.body(root, "", "", 0);
  // Depth is tested first because a walk cut short may not have reached a bad text.
  if (w.tooDeep) {
    return errors::message("toml: the tree is nested deeper than " + std::to_string(kMaxTreeDepth) +
                           " levels");
  }
  if (!w.badPath.empty()) {
    return errors::message("toml: the text at " + text::quote(w.badPath) + " is not valid UTF-8");
  }
  return std::move(w.out);
}

}  // namespace sorvo::config
