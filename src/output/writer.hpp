// Where the output writers send their bytes: the caller's standard output.
#pragma once

#include <functional>
#include <string_view>

#include "errors/result.hpp"

namespace sorvo::output {

// Takes the whole buffer or fails; a failure is handed back unchanged.
using Writer = std::function<errors::Status(std::string_view bytes)>;

}  // namespace sorvo::output
