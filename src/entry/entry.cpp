#include "entry/entry.hpp"

#include <cstdio>

#include "build_settings.hpp"
#include "cancel/context.hpp"
#include "entry/exit_code.hpp"
#include "entry/signals.hpp"

namespace sorvo::entry {

int runProcess(int argc, char** argv) {
  (void)argc;
  (void)argv;
  static cancel::Context ctx;  // outlives the detached signal thread
  captureSignals(ctx);
  std::printf("sorvo version %s\n", build::kVersion);
  return 0;
}

}  // namespace sorvo::entry
