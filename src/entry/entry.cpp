#include "entry/entry.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "cancel/context.hpp"
#include "cli/run.hpp"
#include "commands/root.hpp"
#include "entry/exit_code.hpp"
#include "entry/signals.hpp"

namespace sorvo::entry {

int runProcess(int argc, char** argv) {
  // Never destroyed: the signal thread may still touch it while the process
  // exits.
  static cancel::Context& ctx = *new cancel::Context;
  captureSignals(ctx);

  cli::Command root = commands::Root();
  root.version = build::kVersion;
  const std::vector<std::string> args(argv, argv + argc);
  const errors::Status status = cli::run(root, ctx, args, {std::cout, std::cerr});
  // A failed write of help or the version line to a closed pipe is not a
  // failure of the run.
  std::cout.flush();
  std::cout.clear();

  if (!status.ok()) {
    const errors::Error& err = status.error();
    if (const auto reported = cli::reportedStatus(err)) return *reported;
    std::cerr << "sorvo: " << err.message() << '\n';
    std::cerr.flush();
    return exitCode(err);
  }
  releaseSignals();
  return 0;
}

}  // namespace sorvo::entry
