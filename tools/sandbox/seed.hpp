// The data the sandbox starts with: one user, two workspaces with different
// roles, their projects, a dozen requests with analyses, RIGE factors,
// solution paths and captures, three specs in markdown and a few data
// sources in different states; on request, a project of generated requests
// for benchmarks.
#pragma once

#include <cstddef>

#include "sandbox/clock.hpp"
#include "sandbox/store.hpp"

namespace sorvo::sandbox {

// The project that holds the generated requests (only when there are some).
inline constexpr const char* kFirehoseProject = "prj_firehose";

// Fills an empty store; times are set relative to `now`.
void seed(Store& store, TimePoint now, std::size_t generatedRequests);

// Adds `count` generated requests to the project `projectId`: deterministic
// texts of realistic length, some in German, Japanese, Korean or with emoji,
// each with captures and a solution path.
void addGeneratedRequests(Store& store, std::string_view projectId, std::size_t count,
                          TimePoint now);

}  // namespace sorvo::sandbox
