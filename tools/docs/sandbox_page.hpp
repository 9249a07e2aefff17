// sorvo-sandbox(1), made from the sandbox's own help text so the two cannot
// drift apart.
#pragma once

#include <string>
#include <string_view>

#include "docs/man_page.hpp"

namespace sorvo::docs {

// The page of the sandbox program from `usage`, its --help text: a
// "usage: " line, a blank line, description lines, a blank line, then one
// line per option ("  --name [VALUE]   what it does").
std::string sandboxPage(std::string_view usage, const PageInfo& info);

}  // namespace sorvo::docs
