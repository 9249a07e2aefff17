#include "output/json.hpp"

#include <string>

namespace sorvo::output {

errors::Status JSON(const Writer& writer, std::string_view raw) {
  std::size_t end = raw.size();
  while (end > 0 && raw[end - 1] == '\n') --end;
  // A body that keeps a line feed is written in place; any other is copied
  // once to add one, since the writer takes a single buffer.
  if (end < raw.size()) return writer(raw.substr(0, end + 1));
  std::string out;
  out.reserve(end + 1);
  out.append(raw);
  out.push_back('\n');
  return writer(out);
}

}  // namespace sorvo::output
