// The service's own JSON, printed for scripts.
#pragma once

#include <string_view>

#include "errors/result.hpp"
#include "output/writer.hpp"

namespace sorvo::output {

// Writes `raw` with its trailing line feeds (and only those) replaced by
// exactly one, in one call of `writer`; an empty body gives "\n" alone.
// Returns the writer's error unchanged. A body that already ends in a line
// feed is written in place, without a copy.
errors::Status JSON(const Writer& writer, std::string_view raw);

}  // namespace sorvo::output
