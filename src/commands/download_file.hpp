// Writing a downloaded document to the path the user chose.
#pragma once

#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace sorvo::commands {

// Writes `content` to `path`: a new file gets mode 0644 (less the umask), an
// existing one keeps its mode, owner and inode and gets the new content in
// place. A path that is no regular file (a terminal, a device node, a FIFO
// with a reader) is written to as it is; opening never waits, so a FIFO
// without a reader fails at once. No directory is created.
//
// A failed write leaves no partial file: a file this call created is
// removed again; an existing file is kept as it was when the failure comes
// before its content changes, which is where a full disk or a file size
// limit fails (the new size is reserved first). Failures are the platform's,
// naming the path ("open <path>: ...", "write <path>: ...").
errors::Status writeDownload(const std::string& path, std::string_view content);

}  // namespace sorvo::commands
