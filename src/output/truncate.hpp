// Fitting free text into a table cell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvo::output {

// Collapses every run of Unicode white space to one space and drops it at
// both ends; when more than `n` code points remain, keeps the first n - 1
// and appends "…" (U+2026), so the result has at most `n` code points. An
// invalid UTF-8 byte counts as one code point and, in a shortened result
// only, comes out as U+FFFD. `n` of 0 gives the empty text.
std::string truncate(std::string_view text, std::size_t n);

// The same, appended to `out`: a reused `out` saves an allocation per cell.
void appendTruncated(std::string& out, std::string_view text, std::size_t n);

}  // namespace sorvo::output
