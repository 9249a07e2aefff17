// Opening a web page in the user's browser.
#pragma once

#include <string>

#include "errors/result.hpp"

namespace sorvo::browser {

// Starts xdg-open (found through PATH) with `url` as its only argument, its
// standard streams on the null device, and returns without waiting for it.
// Only http:// and https:// URLs are handed on: anything else (a value that
// begins with "-" would be read as an option) fails without starting
// anything. Otherwise the failure is that of starting the program, such as
// "start xdg-open: no such file or directory".
errors::Status OpenURL(const std::string& url);

}  // namespace sorvo::browser
