// The child-process helper the end-to-end tests stand on.
#include "support/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace sorvo::support {
namespace {

// 200000 bytes are more than a pipe holds by default on Linux, so `cat` can finish only if the
// helper reads stdout while it is still feeding stdin.
TEST(Process, FeedsStdinAndSeparatesTheStreams) {
  const ProcessResult r = runProgram({
      .program = "sh",
      .args = {"-c", "cat; echo \"e=$ONLY\" >&2; test -z \"$HOME\"; exit 7"},
      .env = {{"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}},
      .input = std::string(200000, 'x'),
  });
  EXPECT_EQ(r.out, std::string(200000, 'x'));
  EXPECT_EQ(r.err, "e=this\n");
  EXPECT_EQ(r.status, 7);
  EXPECT_FALSE(r.timedOut);
}

TEST(Process, SignalsAndBoundedWaits) {
  Child child(
      {.program = "sh",
       .args = {"-c", "trap 'echo got; exit 3' TERM; echo ready; while :; do sleep 0.05; done"},
       .env = {{"PATH", "/usr/bin:/bin"}}});
  ASSERT_TRUE(child.waitForStdout("ready\n"));
  child.signal(SIGTERM);
  const ProcessResult r = child.wait();
  EXPECT_EQ(r.out, "ready\ngot\n");
  EXPECT_EQ(r.status, 3);

  const ProcessResult slow = runProgram(
      {.program = "/bin/sleep", .args = {"5"}, .timeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.signal, SIGKILL);
}

}  // namespace
}  // namespace sorvo::support
