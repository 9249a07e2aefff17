// The "%q" form of a text: a double-quoted literal with backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace sorvo::text {

// Quotes `s`: the quotation mark and backslash escaped, \a \b \f \n \r \t \v
// for those controls, \xNN for other controls and invalid UTF-8 bytes,
// \uNNNN / \UNNNNNNNN for other characters that do not print.
std::string quote(std::string_view s);

}  // namespace sorvo::text
