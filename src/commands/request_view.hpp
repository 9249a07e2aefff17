// The text view of one request and the two number forms it uses.
#pragma once

#include <string>

#include "process/stream.hpp"
#include "records/records.hpp"

namespace sorvo::commands {

// `value` in fixed notation with one decimal ("%.1f"): 7.26 gives "7.3" and
// 7.25 "7.2", as the binary value rounds.
std::string formatFixed1(double value);

// `value` with two significant digits ("%.2g"): fixed notation without
// trailing zeros, or exponent notation with at least two exponent digits
// when the decimal exponent is below -4 or at least 2 (100 gives "1e+02").
std::string formatGeneral2(double value);

// The whole view of `request`: name and id, type, status and score, the RIGE
// factors, then description, analysis, the number of captures, the solution
// paths with their options and selections, and the spec, each only when
// present. Texts are copied as the service sent them.
std::string formatRequest(const records::Request& request);

// Writes formatRequest(request) to `out` in one write. A failed write is not
// reported: the view is informational output, not a result.
void printRequest(process::Writer& out, const records::Request& request);

}  // namespace sorvo::commands
