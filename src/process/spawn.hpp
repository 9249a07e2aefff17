// Starting child programs. sorvo ignores SIGPIPE and blocks SIGINT and
// SIGTERM; a child starts with every signal at its default disposition, an
// empty signal mask, the null device on its standard streams (unless its
// output is wanted) and no other descriptor of ours.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "errors/result.hpp"

namespace sorvo::process {

struct SpawnRequest {
  // A path, or a name looked up in PATH.
  std::string program;
  // The arguments after argv[0] (which is `program`).
  std::vector<std::string> args;
  // Read the child's standard output to its end and hand it back. Implies
  // waiting for the child.
  bool captureStdout = false;
  // Wait for the child to end. Without it the child runs on by itself.
  bool wait = true;
};

struct Spawned {
  pid_t pid = -1;
  // When waited for: the exit status, or 128 plus the signal that ended it.
  int status = -1;
  // The standard output, when captured.
  std::string out;
};

// Starts the program in the environment of this process. A program that
// cannot be started (not found, not executable) is an Os error:
// "start <program>: no such file or directory".
errors::Result<Spawned> spawn(const SpawnRequest& request);

}  // namespace sorvo::process
