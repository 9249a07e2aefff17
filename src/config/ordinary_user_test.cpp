// The helper the permission tests stand on: were it to lose the child's
// failures or keep root's powers, those tests would pass without testing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/unprivileged.hpp"

namespace sorvo::support {
namespace {

TEST(RunAsOrdinaryUser, ChildRunsWithoutRootsPowers) {
  const bool root = ::geteuid() == 0;
  const OrdinaryUser user = ordinaryUser();
  runAsOrdinaryUser({}, [&] {
    EXPECT_EQ(::geteuid(), user.uid);
    EXPECT_EQ(::getegid(), user.gid);
    if (root) {
      EXPECT_NE(::geteuid(), 0u);
      EXPECT_EQ(::getgroups(0, nullptr), 0);
    }
  });
}

TEST(RunAsOrdinaryUser, ChildFailuresReachTheTest) {
  EXPECT_NONFATAL_FAILURE(runAsOrdinaryUser({}, [] { ADD_FAILURE() << "said by the child"; }),
                          "said by the child");
  EXPECT_NONFATAL_FAILURE(runAsOrdinaryUser({}, [] { ::_exit(3); }), "exited with status 3");
  EXPECT_NONFATAL_FAILURE(runAsOrdinaryUser({}, [] { ::raise(SIGKILL); }), "ended by signal 9");
}

}  // namespace
}  // namespace sorvo::support
