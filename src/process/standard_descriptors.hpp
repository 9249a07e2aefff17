// The numbers 0, 1 and 2 stay the standard streams' for the whole run. A
// program started with one of them closed would otherwise hand that number
// to the first descriptor it opens for itself (the cancellation eventfd, a
// socket, a file), and then read the user's input from it or write its
// output into it.
#pragma once

namespace sorvo::process {

// Opens a placeholder on each closed standard descriptor, in the mode that
// refuses the stream's direction: a read from standard input, or a write to
// standard output or error, fails with EBADF as on a closed stream. Call it
// first, before anything opens a descriptor or starts a thread.
void holdClosedStandardDescriptors();

}  // namespace sorvo::process
