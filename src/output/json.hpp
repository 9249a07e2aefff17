// The service's own JSON, printed for scripts.
#pragma once

#include <string_view>

#include "errors/result.hpp"
#include "json/buffer.hpp"
#include "output/writer.hpp"

namespace sorvo::output {

// Writes `raw` with its trailing line feeds (and only those) replaced by
// exactly one, in one call of `writer`; an empty body gives "\n" alone.
// Returns the writer's error unchanged. A body that already ends in a line
// feed is written in place, without a copy.
errors::Status JSON(const Writer& writer, std::string_view raw);

// The same for a body held in a buffer of its own: the line feed goes into
// the buffer's spare bytes, so the largest body is written without a copy.
errors::Status JSON(const Writer& writer, json::Buffer& body);

}  // namespace sorvo::output
