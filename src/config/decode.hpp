// Turning a parsed configuration file into the configuration record.
#pragma once

#include <toml++/toml.h>

#include <string>

#include "config/config.hpp"
#include "errors/result.hpp"

namespace sorvo::config {

// Fills the fields of `cfg` that the tree names; keys match exactly, else
// without regard to ASCII case, and unknown keys are ignored. Integers, floats
// and booleans become text. Other mismatches fail with "decoding failed due
// to the following error(s):\n\n" and one line per key, sorted by key path,
// joined by "\n" with no newline after the last.
errors::Status decodeConfig(const toml::table& tree, Config& cfg);

// The plain decimal text of a float, without exponent ("0.5", "3", "1e+20" ->
// "100000000000000000000").
std::string plainFloat(double value);

// The TOML type name of a node ("string", "integer", "float", "boolean",
// "array", "table", "date", "time", "date-time").
const char* typeName(const toml::node& node);

}  // namespace sorvo::config
