/*
 * Builds compact JSON by appending to one string. Values and keys first call separate, where a
 * single flag decides on the comma, so callers must write in document order, put a key before each
 * member's value and close what they begin. Strings and floats go through appendQuoted and
 * appendFloat, which also work without a Writer. A number that JSON cannot express is remembered
 * in m_failure while writing goes on, so status is worth reading once the document is complete.
 */
#include "json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "text/utf8.hpp"

namespace sorvo::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// True for the ASCII bytes that a string cannot hold as they are.
constexpr std::array<bool, 128> makeEscapeTable() {
  // Indexed by ASCII code, so bytes from 0x80 up must be ruled out before a lookup. <, > and & are
  // legal in JSON but escaped to keep strings from forming HTML tags or entities.
  std::array<bool, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}
constexpr auto kNeedsEscape = makeEscapeTable();

void appendEscapedAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t start = 0;  // first byte not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (kNeedsEscape[c]) {
        // Copies the pending plain run before the escape, then restarts behind the escaped byte;
        // without this order the output would be shuffled.
        out.append(s, start, i - start);
        appendEscapedAscii(out, c);
        start = ++i;
      } else {
        ++i;
      }
      continue;
    }
    const auto d = text::decodeUtf8(s.substr(i));
    // U+2028 and U+2029 are legal in JSON strings but end a line in older JavaScript, so they are
    // escaped although they are valid.
    if (d.valid() && d.cp != 0x2028 && d.cp != 0x2029) {
      i += d.size;
      continue;
    }
    out.append(s, start, i - start);
    if (!d.valid()) {
      out += "\\ufffd";
    } else {
      out += d.cp == 0x2028 ? "\\u2028" : "\\u2029";
    }
    i += d.size;
    start = i;
  }
  out.append(s, start, s.size() - start);
  out += '"';
}

void appendFloat(std::string& out, double d) {
  // -0.0 compares equal to 0, so only signbit tells them apart. Further down, a zero would fall
  // under 1e-6 and take the exponent form.
  if (d == 0) {
    out += std::signbit(d) ? "-0" : "0";
    return;
  }
  // The shortest round-trip digits in scientific form ("-1.2345e+06"), split
  // into sign, digits and decimal exponent, then laid out by our own rule.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e = sci.find('e');
  // The exponent text has a sign and at least two digits, as in "-07"; going through an int drops
  // the padding. The copy gives atoi the terminator that a view lacks.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int n = static_cast<int>(digits.size());
  if (negative) out += '-';

  const double magnitude = std::fabs(d);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int absExp = std::abs(exponent);
    if (exponent >= 0 && absExp < 10) out += '0';
    out += std::to_string(absExp);
    return;
  }
  // The exponent tells where the point falls among the digits: 0.000001 (exponent -6) gets five
  // zeros after "0.", 1e20 gets twenty zeros behind its 1, and 123456789.125 (exponent 8) is split
  // after nine digits.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<std::size_t>(exponent + 1), std::string::npos);
  }
}

void Writer::separate() {
  if (m_needComma) m_out += ',';
  m_needComma = true;
}

void Writer::beginObject() {
  separate();
  m_out += '{';
  m_needComma = false;
}

void Writer::endObject() {
  m_out += '}';
  // The closed object now counts as a written value of its parent, which is why one flag is enough
  // for any nesting.
  m_needComma = true;
}

void Writer::beginArray() {
  separate();
  m_out += '[';
  m_needComma = false;
}

void Writer::endArray() {
  m_out += ']';
  m_needComma = true;
}

void Writer::key(std::string_view name) {
  separate();
  appendQuoted(m_out, name);
  m_out += ':';
  // The value must follow the colon directly; its own call to separate sets the flag again for the
  // next key.
  m_needComma = false;
}

void Writer::string(std::string_view s) {
  separate();
  appendQuoted(m_out, s);
}

void Writer::int64(std::int64_t i) {
  separate();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, i);
  m_out.append(buf, res.ptr);
}

void Writer::float64(double d) {
  separate();
  if (!std::isfinite(d)) {
    // Only the first failure is kept. The null written below keeps the document well formed.
    if (m_failure.empty()) {
      m_failure = std::isnan(d)
                      ? "json: unsupported value: NaN"
                      : (d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
    }
    m_out += "null";
    return;
  }
  appendFloat(m_out, d);
}

void Writer::boolean(bool b) {
  separate();
  m_out += b ? "true" : "false";
}

void Writer::null() {
  separate();
  m_out += "null";
}

void Writer::timestamp(const Timestamp& t) {
  separate();
  // Needs no escaping, as appendTo writes only digits, signs, colons, a point, T and Z.
  m_out += '"';
  t.appendTo(m_out);
  m_out += '"';
}

void Writer::raw(std::string_view json) {
  separate();
  m_out += json;
}

void Writer::value(const Value& v) {
  struct Visitor {
    Writer& w;
    void operator()(std::nullptr_t) { w.null(); }
    void operator()(bool b) { w.boolean(b); }
    void operator()(std::int64_t i) { w.int64(i); }
    void operator()(double d) { w.float64(d); }
    void operator()(const std::string& s) { w.string(s); }
    void operator()(const Array& a) {
      w.beginArray();
      for (const auto& item : a) w.value(item);
      w.endArray();
    }
    void operator()(const Object& o) {
      w.beginObject();
      for (const auto& [k, item] : o) {
        w.key(k);
        w.value(item);
      }
      w.endObject();
    }
  };
  std::visit(Visitor{*this}, v.data);
}

errors::Status Writer::status() const {
  if (m_failure.empty()) return {};
  return errors::message(m_failure);
}

std::string toJson(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

}  // namespace sorvo::json
