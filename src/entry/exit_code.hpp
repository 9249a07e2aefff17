#pragma once

#include "errors/error.hpp"

namespace sorvo::entry {

// The process exit status for a failure: 2 for authentication (API 401/403,
// not logged in), 3 for the service or the system (API 5xx, transport
// failures, OS errors), 1 for everything else. Looks through the whole chain.
int exitCode(const errors::Error& err);

}  // namespace sorvo::entry
