/*
 * Folds simdjson's many error codes into a few fixed reasons; the texts are string literals, so
 * the caller never frees them.
 */
#include "json/parse_error.hpp"

namespace sorvo::json {

const char* describeParseError(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY:
      return "unexpected end of JSON input";
    case simdjson::DEPTH_ERROR:
      return "exceeded max depth";
    case simdjson::STRING_ERROR:
    case simdjson::UNESCAPED_CHARS:
    // Input cut off inside a string lands here, not under EMPTY's unexpected end.
    case simdjson::UNCLOSED_STRING:
      return "invalid string literal";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return "invalid literal";
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
      return "invalid number literal";
    case simdjson::UTF8_ERROR:
      return "invalid UTF-8 in input";
    case simdjson::CAPACITY:
    // A failed allocation reads the same as a document over the parser's capacity.
    case simdjson::MEMALLOC:
      return "document too large";
    case simdjson::TRAILING_CONTENT:
      return "invalid character after top-level value";
    // Takes every code without a case, even SUCCESS, so call this only after a failure.
    default:
      return "invalid syntax";
  }
}

}  // namespace sorvo::json
