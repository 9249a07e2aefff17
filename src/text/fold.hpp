// Comparing names without regard to letter case.
#pragma once

#include <string_view>

namespace sorvo::text {

// True when `key` equals `name` without regard to letter case, comparing code
// point by code point under Unicode simple case folding (so the Kelvin sign
// matches "k" but "ß" does not match "ss").
bool equalFold(std::string_view key, std::string_view name);

}  // namespace sorvo::text
