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
// rewritten in place instead (overwriteInPlace through `path`), keeping its
// mode. That is not atomic, and its own failures are reported ("open
// <path>: ...", "write <path>: ...").
//
// A path that leads to something other than a regular file (a device node,
// a FIFO) is written in place and never renamed over; a FIFO without a
// reader fails at once ("open <path>: no such device or address").
errors::Status replaceFile(const std::string& path, std::string_view content, mode_t newMode);

// Opens `path` for writing with the extra open `flags` (O_CREAT, O_EXCL),
// without waiting: a FIFO with no reader fails with ENXIO rather than
// blocking until one comes. The descriptor it returns blocks again, and
// closes on exec. Failures are "open <path>: ...".
errors::Result<int> openForWriting(const std::string& path, int flags, mode_t newMode);

// Replaces the content of the regular file open at `fd` (from its start)
// with `content`, keeping the file itself: its inode, owner and mode. Room
// for a larger content is reserved first, so a full disk or a file size
// limit fails before a byte of the old content changes; a shorter content is
// cut to its length last. Failures name `path` ("write <path>: ...").
errors::Status overwriteInPlace(int fd, std::string_view content, const std::string& path);

}  // namespace sorvo::config
