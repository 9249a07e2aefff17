// The compact JSON writer: no blanks between tokens, HTML-safe string
// escapes, shortest round-trip floats. The service's request bodies and the
// re-encoded records are written with it byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "json/timestamp.hpp"
#include "json/value.hpp"

namespace sorvo::json {

class Writer {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next member of the current object.
  void key(std::string_view name);

  void string(std::string_view s);
  void int64(std::int64_t i);
  // NaN and infinities cannot be written: they write null and make status()
  // fail.
  void float64(double d);
  void boolean(bool b);
  void null();
  void timestamp(const Timestamp& t);
  // Already encoded JSON, written as the next value unchanged.
  void raw(std::string_view json);
  // A generic value; objects come out with their keys in ascending byte order.
  void value(const Value& v);

  const std::string& str() const { return m_out; }
  std::string take() { return std::move(m_out); }
  // Fails when a value could not be encoded ("json: unsupported value: NaN").
  errors::Status status() const;

 private:
  void separate();

  std::string m_out;
  bool m_needComma = false;
  std::string m_failure;
};

// Appends `s` as a JSON string literal with the escapes described above;
// each invalid UTF-8 byte becomes \ufffd.
void appendQuoted(std::string& out, std::string_view s);

// Appends the shortest text that reads back as `d`: plain decimal for 0 and
// magnitudes in [1e-6, 1e21), else exponent form ("1e+21", "1.5e-7").
// `d` must be finite.
void appendFloat(std::string& out, double d);

// The compact encoding of a generic value.
std::string toJson(const Value& v);

}  // namespace sorvo::json
