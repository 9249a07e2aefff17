#include "entry/signals.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace sorvo::entry {
namespace {

bool pending(int sig) {
  sigset_t set;
  sigpending(&set);
  return sigismember(&set, sig) == 1;
}

// In a child: the first SIGINT cancels the context, a second one and a
// SIGTERM are swallowed, and the process lives on to exit by itself.
[[noreturn]] void childBody() {
  static cancel::Context ctx;
  captureSignals(ctx);
  ::kill(::getpid(), SIGINT);
  pollfd fd{ctx.fd(), POLLIN, 0};
  if (::poll(&fd, 1, 10000) != 1 || !ctx.cancelled()) ::_exit(10);
  for (int sig : {SIGINT, SIGTERM}) {
    ::kill(::getpid(), sig);
    // Wait until the signal thread has taken it.
    for (int i = 0; i < 1000 && pending(sig); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pending(sig)) ::_exit(11);
  }
  ::_exit(0);
}

TEST(Signals, FirstCancelsTheContextLaterOnesAreSwallowed) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) childBody();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sorvo::entry
