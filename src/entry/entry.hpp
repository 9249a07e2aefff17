#pragma once

namespace sorvo::entry {

// The whole process: signal capture, the command tree, the failure line and
// the exit status. Returns the status to exit with.
int runProcess(int argc, char** argv);

}  // namespace sorvo::entry
