// Running part of a test as an ordinary user, so that file permissions apply
// even when the tests run as root (as they do in CI).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace sorvo::support {

// The user the child becomes when the tests run as root: "nobody" (65534
// when the user database does not know it). Otherwise the current user.
struct OrdinaryUser {
  uid_t uid;
  gid_t gid;
};
OrdinaryUser ordinaryUser();

// Runs `body` in a forked child as an ordinary user. When the test runs as
// root, each of `paths` is first given to that user (owner and group of the
// path itself, not of what it holds), and the child drops its groups, group
// and user ids before calling `body`; otherwise the child keeps the current
// user.
//
// Failures the body reports (EXPECT_*, ASSERT_*, ADD_FAILURE) are reported
// again in the calling test at their own file and line, as they happen; a
// child that cannot drop its privileges, crashes or exits early is a failure
// too. Inside the body HasFailure() does not see them. The body's side
// effects other than on the file system stay in the child.
void runAsOrdinaryUser(const std::vector<std::string>& paths, const std::function<void()>& body);

}  // namespace sorvo::support
