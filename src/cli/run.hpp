// Running a command tree on the process arguments: reading options level by
// level, answering help, version and usage errors, and calling the chosen
// command's action.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cancel/context.hpp"
#include "cli/command.hpp"
#include "errors/result.hpp"

namespace sorvo::cli {

struct Streams {
  std::ostream& out;  // help and version
  std::ostream& err;  // "Incorrect Usage" blocks and the bare unknown-command line
};

// Marks a failure that the command line has already shown in full (an
// unknown command's bare "No help topic" line): the process should end with
// `status` and print nothing more.
struct Reported final : errors::Detail {
  int status = 0;
};

// The status of a failure marked Reported, or nothing for any other failure.
std::optional<int> reportedStatus(const errors::Error& err);

// Runs `root` on `argv` (the program name first). Help, the version line and
// usage help go to `streams` as the command line answers them; the failure
// it returns (a usage error, a missing required option, the action's own
// failure) is for the caller to report, unless it is marked Reported.
errors::Status run(const Command& root, const cancel::Context& ctx,
                   const std::vector<std::string>& argv, Streams streams);

}  // namespace sorvo::cli
