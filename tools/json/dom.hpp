// The pieces that the record decoders share on top of simdjson's DOM.
#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "json/parse_error.hpp"
#include "json/value.hpp"

namespace sorvo::json {

// Parses `body` into `parser` and sets `out` to its root. A body with
// SIMDJSON_PADDING bytes of spare capacity is read in place, any other one is
// copied into a padded buffer first. Fails with a one-line "json: ..."
// message for invalid JSON, white space only, or trailing data.
errors::Status parseDom(simdjson::dom::parser& parser, const std::string& body,
                        simdjson::dom::element& out);

// The generic value of `e`: integers that fit in int64 stay integers, other
// numbers become doubles; of duplicate keys the last one wins. Takes one call
// per level of nesting: the DOM parser has refused anything deeper than its
// max_depth (by default json::kMaxDepth) before `e` exists.
Value toValue(simdjson::dom::element e);

}  // namespace sorvo::json
