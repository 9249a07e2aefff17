// Reading JSON text into the generic value.
#pragma once

#include <string>

#include "errors/result.hpp"
#include "json/value.hpp"

namespace sorvo::json {

// Parses exactly one JSON value with only white space around it. Integers
// without fraction or exponent that fit in 64 signed bits stay integers,
// other numbers become doubles; of duplicate keys the last one wins.
// Fails with a one-line "json: ..." message.
errors::Result<Value> parse(const std::string& body);

}  // namespace sorvo::json
