#include "entry/entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <ostream>
#include <string_view>

#include "build_settings.hpp"
#include "cli/run.hpp"
#include "commands/root.hpp"
#include "entry/exit_code.hpp"
#include "entry/signals.hpp"
#include "entry/system_env.hpp"
#include "entry/writer_buf.hpp"
#include "process/standard_descriptors.hpp"
#include "text/one_line.hpp"

namespace sorvo::entry {
namespace {

errors::Status runTree(commands::Env& env, const cancel::Context& ctx,
                       const std::vector<std::string>& args) {
  cli::Command root = commands::Root(env);
  root.version = build::kVersion;
  // The command line's own output. Standard error goes out at once, as the
  // usage block must come before the failure line; a failed write of help or
  // the version line is no failure of the run.
  WriterBuf outBuf(env.out);
  WriterBuf errBuf(env.err);
  std::ostream out(&outBuf);
  std::ostream err(&errBuf);
  err.setf(std::ios::unitbuf);
  errors::Status status = cli::run(root, ctx, args, {out, err});
  out.flush();
  return status;
}

void writeStderr(std::string_view text) {
  static_cast<void>(process::FdWriter(STDERR_FILENO, "/dev/stderr").write(text));
}

// Allocates nothing on the way out: it may run because memory ran out.
[[noreturn]] void onTerminate() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      writeStderr("sorvo: out of memory\n");
      ::_exit(3);
    } catch (const std::exception& e) {
      writeStderr("sorvo: ");
      try {
        writeStderr(text::oneLine(e.what()));
      } catch (...) {
        writeStderr("unknown failure");
      }
      writeStderr("\n");
      ::_exit(1);
    } catch (...) {
    }
    writeStderr("sorvo: unknown failure\n");
    ::_exit(1);
  }
  writeStderr("sorvo: internal error\n");
  ::_exit(1);
}

}  // namespace

errors::Error failureOf(std::exception_ptr exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::bad_alloc&) {
    return errors::Error(errors::Kind::Os, "out of memory", nullptr, ENOMEM);
  } catch (const std::exception& e) {
    return errors::message(text::oneLine(e.what()));
  } catch (...) {
  }
  return errors::message("unknown failure");
}

int run(commands::Env& env, const cancel::Context& ctx, const std::vector<std::string>& args) {
  errors::Status status;
  try {
    status = runTree(env, ctx, args);
  } catch (...) {
    status = failureOf(std::current_exception());
  }
  if (status.ok()) return 0;
  const errors::Error& err = status.error();
  if (const auto reported = cli::reportedStatus(err)) return *reported;
  // Outside text was made one line where it entered the message; a line
  // feed left in it is the message's own (the configuration's list of
  // offending keys). Anything else that could drive the terminal is a part
  // that escaped that rule, and stays off the terminal all the same.
  static_cast<void>(env.err.write("sorvo: " + text::keepingLineFeeds(err.message()) + "\n"));
  return exitCode(err);
}

void installTerminateHandler() { std::set_terminate(onTerminate); }

void exitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(status);
}

void runProcess(int argc, char** argv) {
  // Before the signal thread and the context's eventfd: nothing of sorvo's
  // own may take the number of a closed standard stream.
  process::holdClosedStandardDescriptors();
  installTerminateHandler();
  // Never destroyed: the signal thread may still touch it while the process
  // exits.
  static cancel::Context& ctx = *new cancel::Context;
  captureSignals(ctx);
  SystemEnv system;
  const int status = run(system.env(), ctx, std::vector<std::string>(argv, argv + argc));
  // A failure ends the process with the capture still in place.
  if (status == 0) releaseSignals();
  exitProcess(status);
}

}  // namespace sorvo::entry
