// The built binary started with a standard stream closed, as after `>&-`,
// `<&-` or `2>&-` in a shell: the stream fails as a closed stream would, and
// nothing sorvo opens for itself (the cancellation eventfd, sockets, files)
// takes the stream's number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/http_service.hpp"
#include "support/process.hpp"
#include "support/raw_server.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

using support::Reply;
using Strings = std::vector<std::string>;

constexpr const char* kList =
    R"([{"id":"a1","name":"Low","type":"bug","status":"open","score":2}])";

class ClosedStreams : public ::testing::Test {
 protected:
  support::ProcessOptions sorvo(const std::string& apiBase, Strings args,
                                std::vector<int> closed) const {
    return {.program = support::sorvoBinary(),
            .args = std::move(args),
            .env = support::signedInUser(m_dir.path(), apiBase, {{"SORVO_PROJECT", "P1"}}),
            .closedStreams = std::move(closed),
            .cwd = m_dir.path().string()};
  }

  support::TestDirectory m_dir{"sorvo-closed-streams"};
};

TEST_F(ClosedStreams, AClosedStreamFailsAsAClosedStream) {
  struct Case {
    const char* name;
    std::vector<int> closed;
    Strings args;
    int status;
    const char* out;
    const char* err;
    bool calls;  // whether the service hears of it
  };
  const std::vector<Case> cases = {
      // Tables and JSON report a failed write; bare identifiers do not.
      {"standard output, a table",
       {1},
       {"request", "list"},
       3,
       "",
       "sorvo: write /dev/stdout: bad file descriptor\n",
       true},
      {"standard output, JSON",
       {1},
       {"spec", "view", "S2", "--json"},
       3,
       "",
       "sorvo: write /dev/stdout: bad file descriptor\n",
       true},
      {"standard input",
       {0},
       {"capture", "create", "-"},
       3,
       "",
       "sorvo: read standard input: bad file descriptor\n",
       false},
      // Nothing to see of the failure line; the status is the service's.
      {"standard error, a failure", {2}, {"spec", "view", "S1"}, 1, "", "", true},
      {"standard error, a success", {2}, {"request", "list", "-q"}, 0, "a1\n", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::HttpService svc;
    svc.allowUncalled();
    svc.on("GET", "/request/", Reply{200, kList});
    svc.on("GET", "/spec/S1", Reply{404, R"({"code":"not_found"})"});
    svc.on("GET", "/spec/S2", Reply{200, R"({"id":"S2","title":"T","content":""})"});
    svc.on("POST", "/capture/", Reply{201, R"({"id":"c1"})"});
    const auto r = support::runProgram(sorvo(svc.baseUrl(), c.args, c.closed));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(!svc.requests().empty(), c.calls);
  }
}

// While a list is still arriving, sorvo holds its eventfd, its signal
// thread's state and a socket: none of them sits on 0, 1 or 2.
TEST_F(ClosedStreams, TheStandardNumbersNeverHoldSorvosOwnDescriptors) {
  const std::string list = kList;
  support::RawReply reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(list.size()) +
                          "\r\n\r\n" + list};
  reply.holdAfter = reply.bytes.size() - 1;
  support::RawServer srv({reply});
  support::Child child(sorvo(srv.url(""), {"request", "list"}, {0, 1, 2}));
  ASSERT_TRUE(srv.waitUntilHeld());
  for (int fd = 0; fd <= 2; ++fd) {
    SCOPED_TRACE(fd);
    const std::string link = "/proc/" + std::to_string(child.pid()) + "/fd/" + std::to_string(fd);
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0) << link;
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(n)), "/dev/null");
  }
  srv.release();
  const auto r = child.wait();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 3);  // the table's write to the closed standard output
}

}  // namespace
}  // namespace sorvo
