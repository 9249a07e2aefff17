#pragma once

#include <exception>
#include <string>
#include <vector>

#include "cancel/context.hpp"
#include "commands/env.hpp"
#include "errors/error.hpp"

namespace sorvo::entry {

// The whole process: signal capture, the real environment, the command tree,
// the failure line and the exit status. Never returns: the process ends by
// exitProcess, so no static destructor runs while another thread (one
// blocked on standard input, say) may still use what it destroys.
[[noreturn]] void runProcess(int argc, char** argv);

// One run of the command tree on `args` (the program name first) with
// `env`: help and usage blocks go to env.out and env.err, a failure becomes
// the line "sorvo: <message>" on env.err. Returns the exit status. An
// exception that escapes the run is reported as a failure (see failureOf).
int run(commands::Env& env, const cancel::Context& ctx, const std::vector<std::string>& args);

// The failure an escaped exception stands for: std::bad_alloc is the Os
// error "out of memory" (ENOMEM, status 3), another std::exception a message
// failure with its what() text (status 1), anything else "unknown failure".
errors::Error failureOf(std::exception_ptr exception);

// Makes std::terminate (an exception leaving a thread or a noexcept
// function, or main) end the process with the failure line of the exception
// and its exit status instead of an abort.
void installTerminateHandler();

// Flushes the C and C++ standard streams and ends the process at once.
[[noreturn]] void exitProcess(int status);

}  // namespace sorvo::entry
