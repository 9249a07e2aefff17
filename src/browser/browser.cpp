#include "browser/browser.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "process/spawn.hpp"
#include "text/quote.hpp"

namespace sorvo::browser {
namespace {

// The scheme is compared without regard to case, as URL schemes are.
bool hasPrefixIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

errors::Status OpenURL(const std::string& url) {
  // The URL comes from the service and goes to another program's command
  // line: only web addresses are passed on.
  if (!hasPrefixIgnoringCase(url, "http://") && !hasPrefixIgnoringCase(url, "https://")) {
    return errors::message("not an http or https URL: " + text::quote(url));
  }
  SORVO_TRY(process::spawn({.program = "xdg-open", .args = {url}, .wait = false}));
  return {};
}

}  // namespace sorvo::browser
