#include "output/json.hpp"

#include <memory_resource>
#include <string>

#include "memory/large_blocks.hpp"

namespace sorvo::output {

errors::Status JSON(const Writer& writer, std::string_view raw) {
  std::size_t end = raw.size();
  while (end > 0 && raw[end - 1] == '\n') --end;
  // A body that keeps a line feed is written in place; any other is copied
  // once to add one, since the writer takes a single buffer. Bodies reach
  // hundreds of megabytes.
  if (end < raw.size()) return writer(raw.substr(0, end + 1));
  std::pmr::string out(memory::largeBlocks());
  out.reserve(end + 1);
  out.append(raw);
  out.push_back('\n');
  return writer(out);
}

errors::Status JSON(const Writer& writer, json::Buffer& body) {
  std::size_t end = body.size();
  while (end > 0 && body.data()[end - 1] == '\n') --end;
  if (end == body.size()) {
    if (body.data() == nullptr) return writer("\n");
    // Every buffer keeps spare bytes behind its content.
    body.data()[end] = '\n';
  }
  return writer(std::string_view(body.data(), end + 1));
}

}  // namespace sorvo::output
