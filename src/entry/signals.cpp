/*
 * Turns SIGINT and SIGTERM into a cancelled context: both are blocked, and a detached thread
 * collects them with sigwait.
 */
#include "entry/signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace sorvo::entry {

namespace {

sigset_t capturedSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void captureSignals(cancel::Context& ctx) {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  const sigset_t set = capturedSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The thread starts after the blocking, as it inherits the mask; it never ends, so ctx must live
  // as long as the process.
  std::thread([&ctx, set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) ctx.cancel();
    }
  }).detach();
}

void releaseSignals() {
  const sigset_t set = capturedSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace sorvo::entry
