// The sandbox program's command line.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "sandbox/service.hpp"

namespace sorvo::sandbox {

struct Options {
  int port = 0;  // 0: a free port
  Settings settings;
  std::chrono::seconds exitAfter{0};  // 0: run until SIGINT or SIGTERM
  bool log = false;
  bool help = false;
};

// Reads the arguments after the program name. Fails with a one-line message
// for an unknown option, a missing value or a value out of range.
errors::Result<Options> parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace sorvo::sandbox
