// The failure reasons of simdjson's parsers, in the words messages use.
#pragma once

#include <simdjson.h>

namespace sorvo::json {

// A short lower-case reason for a parse failure ("invalid string literal").
const char* describeParseError(simdjson::error_code code);

}  // namespace sorvo::json
