// One run in-process on a test environment: the failure line, the exit
// status, exceptions, and the real environment's writers and sleep.
#include "entry/entry.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

#include "build_settings.hpp"
#include "commands/test_env.hpp"
#include "entry/exit_code.hpp"
#include "entry/system_env.hpp"

namespace sorvo::entry {
namespace {

using commands::testing::TestEnv;

int runSorvo(TestEnv& t, std::vector<std::string> args) {
  cancel::Context ctx;
  args.insert(args.begin(), "sorvo");
  return run(t.env, ctx, args);
}

TEST(Run, CommandLineOutputAndTheFailureLineGoThroughTheEnvironment) {
  TestEnv version;
  EXPECT_EQ(runSorvo(version, {"-V"}), 0);
  EXPECT_EQ(version.out.text, std::string("sorvo version ") + build::kVersion + "\n");
  EXPECT_EQ(version.err.text, "");

  TestEnv usage;
  EXPECT_EQ(runSorvo(usage, {"spec", "list", "--output"}), 1);
  EXPECT_TRUE(usage.out.text.starts_with("NAME:\n   sorvo spec list - ")) << usage.out.text;
  EXPECT_EQ(usage.err.text,
            "Incorrect Usage: flag provided but not defined: -output\n\n"
            "sorvo: flag provided but not defined: -output\n");

  TestEnv denied;
  denied.env.config.set = [](const std::string&, const std::string&) -> errors::Status {
    return errors::fromErrno(EACCES, "open /c/config.toml");
  };
  EXPECT_EQ(runSorvo(denied, {"workspace", "switch", "W1"}), 3);
  EXPECT_EQ(denied.err.text, "sorvo: open /c/config.toml: permission denied\n");
}

// Outside text is made one line where it enters a message; the line feeds
// left are the message's own (a list of offending keys) and stay. Any other
// control that got this far is kept off the terminal all the same.
TEST(Run, TheFailureLineKeepsItsOwnLineFeedsAndNoOtherControl) {
  TestEnv t;
  t.env.config.set = [](const std::string&, const std::string&) -> errors::Status {
    return errors::wrap("store token: ",
                        errors::message("failed:\n\nno\r\x1b[2Jway\u202e \xc3\xa9"));
  };
  EXPECT_EQ(runSorvo(t, {"workspace", "switch", "W1"}), 1);
  EXPECT_EQ(t.err.text, "sorvo: store token: failed:\n\nno  [2Jway  \xc3\xa9\n");
}

TEST(Run, AnEscapedExceptionIsAFailureLine) {
  struct Case {
    const char* what;
    std::function<void()> thrower;
    std::string line;
    int status;
  };
  const Case cases[] = {
      {"std::exception", [] { throw std::runtime_error("toml: bad table"); },
       "sorvo: toml: bad table\n", 1},
      {"out of memory", [] { throw std::bad_alloc(); }, "sorvo: out of memory\n", 3},
      {"not an exception class", [] { throw 42; }, "sorvo: unknown failure\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv t;
    t.env.config.set = [&c](const std::string&, const std::string&) -> errors::Status {
      c.thrower();
      return {};
    };
    EXPECT_EQ(runSorvo(t, {"workspace", "switch", "W1"}), c.status);
    EXPECT_EQ(t.out.text, "");
    EXPECT_EQ(t.err.text, c.line);
  }
}

// Runs `body` in a child whose standard error is captured; returns what it
// wrote there and its exit status.
std::pair<std::string, int> inChild(void (*body)()) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    body();
    ::_exit(99);
  }
  ::close(fds[1]);
  std::string err;
  char chunk[256];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) err.append(chunk, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {err, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

TEST(TerminateHandler, ExceptionsOutsideTheRunStillEndWithAFailureLine) {
  // An exception leaving a thread, and one crossing a noexcept boundary (as
  // one thrown inside a C library's callback does).
  auto fromThread = inChild([] {
    installTerminateHandler();
    std::thread([] { throw std::runtime_error("reader failed"); }).join();
  });
  EXPECT_EQ(fromThread.first, "sorvo: reader failed\n");
  EXPECT_EQ(fromThread.second, 1);

  auto throughNoexcept = inChild([]() noexcept {
    installTerminateHandler();
    [] { throw std::bad_alloc(); }();
  });
  EXPECT_EQ(throughNoexcept.first, "sorvo: out of memory\n");
  EXPECT_EQ(throughNoexcept.second, 3);
}

TEST(SystemEnv, AClosedStandardOutputEndsTheRunWithStatus3) {
  // The real writer on a pipe nobody reads any more, as `sorvo ... | head`.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const errors::Status st = process::FdWriter(fds[1], "/dev/stdout").write("id-1\n");
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "write /dev/stdout: broken pipe");
  EXPECT_EQ(exitCode(st.error()), 3);
}

// True once thread `tid` of this process waits in poll (or ppoll).
bool waitsInPoll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  in >> number;  // "running" when it is not in a system call
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

TEST(SystemEnv, SleepEndsWhenTheRunIsCancelled) {
  SystemEnv system;
  commands::Env& env = system.env();
  cancel::Context ctx;

  ASSERT_TRUE(env.sleep(ctx, std::chrono::milliseconds(20)).ok());

  // The cancellation comes once the sleep is under way.
  std::atomic<pid_t> sleeper = 0;
  const auto before = std::chrono::steady_clock::now();
  auto slept = std::async(std::launch::async, [&] {
    sleeper = static_cast<pid_t>(::syscall(SYS_gettid));
    return env.sleep(ctx, std::chrono::seconds(30));
  });
  const auto deadline = before + std::chrono::seconds(10);
  while ((sleeper == 0 || !waitsInPoll(sleeper)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(sleeper != 0 && waitsInPoll(sleeper)) << "the sleep never started";
  ctx.cancel();
  const errors::Status st = slept.get();
  const auto waited = std::chrono::steady_clock::now() - before;
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(errors::is(st.error(), cancel::ErrCancelled));
  EXPECT_LT(waited, std::chrono::seconds(20));
  // Once cancelled, a sleep does not start at all.
  EXPECT_FALSE(env.sleep(ctx, std::chrono::seconds(30)).ok());
}

}  // namespace
}  // namespace sorvo::entry
