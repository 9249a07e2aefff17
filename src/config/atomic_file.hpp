// Writing a file so that readers see either the old content or the new one,
// never a truncated mix, even when the disk fills up or the process dies.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace sorvo::config {

// Everything before the last "/" of `path` ("." when none, "/" for a file in
// the root), as written: not cleaned, since ".." after a linked directory
// leads to the parent of the link's target, as the kernel resolves it.
std::string directoryOf(const std::string& path);

// Makes `dir` and its missing parents with `mode` (less the umask); existing
// directories keep theirs. Failures are OS errors ("mkdir <dir>: ...").
errors::Status makeDirs(const std::string& dir, mode_t mode);

// Replaces the file at `path` with `content`: a temporary file beside it,
// synced, then renamed over it. A symbolic link is followed and its final
// target replaced, so the link stays a link. An existing file keeps its mode;
// a new one gets `newMode` (less the umask). On failure the old file is left
// as it was and the temporary file is removed; failures are OS errors.
//
// When the directory refuses the temporary file (no permission), the file is
// rewritten in place instead: truncated and written through `path`, keeping
// its mode. That is not atomic, and its own failures are reported
// ("open <path>: ...", "write <path>: ...").
errors::Status replaceFile(const std::string& path, std::string_view content, mode_t newMode);

}  // namespace sorvo::config
