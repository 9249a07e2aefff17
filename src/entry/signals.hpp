#pragma once

#include "cancel/context.hpp"

namespace sorvo::entry {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts later) and starts a thread that cancels `ctx` on the first of them
// and swallows the rest. Call before any other thread starts. SIGPIPE and
// SIGXFSZ are ignored so that a write to a closed pipe, or past the file
// size limit (ulimit -f), comes back as an error value (EPIPE, EFBIG) that
// the command reports and cleans up after, instead of killing the process.
// (Child programs start with every signal at its default: process::spawn.)
void captureSignals(cancel::Context& ctx);

// Undoes the blocking in the calling thread once a run has succeeded.
// (Child programs get an empty mask from process::spawn.)
void releaseSignals();

}  // namespace sorvo::entry
