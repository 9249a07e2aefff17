// The parts of the auth commands that tests reach on their own: the browser
// task of the login and the names shown by the status.
#pragma once

#include <functional>
#include <string>

#include "api/client.hpp"
#include "cancel/context.hpp"
#include "commands/env.hpp"
#include "errors/result.hpp"
#include "process/stream.hpp"

namespace sorvo::commands {

// True when standard input is a character device (a terminal, /dev/null):
// then Enter can be waited for; a file or a pipe is never read.
bool stdinIsTTY(const Env& env);

// Waits until a line, or the end of input, has been read from `inFd` by a
// reader thread of its own, or until `cancelFd` (a cancel::Context's fd())
// becomes readable: then it fails with cancel::ErrCancelled. The reader
// cannot be interrupted: it works on a duplicate of `inFd` and may stay
// blocked after this returns, until input comes or the process ends.
errors::Status waitForEnter(int cancelFd, int inFd);

using OpenBrowser = std::function<errors::Status(const std::string& url)>;

// The browser task's body: waits for Enter, then opens `url`. Ends silently
// when the run is cancelled first; a failure to open is reported on `err` as
// "Failed to open browser: <failure>\nOpen <url> manually.\n".
void openBrowserOnEnter(int cancelFd, int inFd, const std::string& url, const OpenBrowser& open,
                        process::Writer& err);

// Runs openBrowserOnEnter on a thread of its own that nobody waits for. It
// keeps copies of the URL, the opener, the context's descriptor and `inFd`,
// and writes through a writer of its own on a duplicate of `err`'s
// descriptor, so the context, the input and `err` may all go first. (An
// `err` with no descriptor leaves the task's failures unreported.)
void startBrowserTask(const cancel::Context& ctx, int inFd, std::string url, OpenBrowser open,
                      process::Writer& err);

// What the status shows for the workspace and the project: the names under
// which the service lists the two identifiers (the last match wins, and the
// project is looked for in every workspace), or the identifiers themselves
// when they are not listed or the list cannot be fetched. With both
// identifiers empty the service is not asked.
struct ContextNames {
  std::string workspace;
  std::string project;
};
ContextNames resolveContextNames(const cancel::Context& ctx, api::Client& client,
                                 const std::string& workspaceId, const std::string& projectId);

}  // namespace sorvo::commands
