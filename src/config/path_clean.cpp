/*
 * Splits a path at its slashes, keeps the surviving elements on a stack of views into the input
 * and joins them again; joining several parts strings them together and hands the result to the
 * same cleaning.
 */
#include "config/path_clean.hpp"

#include <vector>

namespace sorvo::config {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      // A kept ".." is not popped by a later one: "../a/.." pushes "..", pushes "a", pops "a" and
      // yields "..".
      parts.pop_back();
    } else if (!rooted) {
      parts.push_back(part);  // a relative path may climb above its start
    }
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view a, std::string_view b, std::string_view c) {
  std::string joined;
  for (std::string_view part : {a, b, c}) {
    if (part.empty()) continue;
    // No slash goes before the first part, so an empty `a` cannot turn a relative `b` into a
    // rooted path.
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return cleanPath(joined);
}

}  // namespace sorvo::config
