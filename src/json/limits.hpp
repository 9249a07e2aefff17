// Limits that every JSON reader of the program shares.
#pragma once

#include <cstddef>

namespace sorvo::json {

// Arrays and objects may nest this many levels deep (the outermost one is
// level 1), and no deeper: the readers refuse a deeper document as not one
// the service sends, so nothing the input chooses can exhaust the stack.
inline constexpr std::size_t kMaxDepth = 1024;

}  // namespace sorvo::json
