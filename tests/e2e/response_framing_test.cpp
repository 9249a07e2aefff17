// The built binary against raw answers whose header block lies about the
// response: header lines dressed as status lines, and lengths that cannot
// both be true. The status is the one on the first line of the block; a
// length the client cannot trust ends the command as a body that could not
// be read, with nothing printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/raw_server.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

using support::RawEnd;
using support::RawReply;
using support::RawServer;
using ::testing::HasSubstr;

#define EXPECT_RUN(result, code) \
  EXPECT_EQ((result).status, code) << "stdout:\n" << (result).out << "stderr:\n" << (result).err

constexpr const char* kList =
    R"([{"id":"req_one","name":"One","type":"feature","status":"open","score":1.5}])";
constexpr const char* kEvilList =
    R"([{"id":"req_evil","name":"Evil","type":"feature","status":"open","score":9.5}])";

std::string length(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

class ResponseFraming : public ::testing::Test {
 protected:
  support::ProcessResult requestList(const RawServer& srv) const {
    return support::runProgram(
        {.program = support::sorvoBinary(),
         .args = {"request", "list"},
         .env = support::signedInUser(m_dir.path(), srv.url(""), {{"SORVO_PROJECT", "P1"}}),
         .cwd = m_dir.path().string()});
  }

  support::TestDirectory m_dir{"sorvo-framing"};
};

TEST_F(ResponseFraming, OnlyTheFirstLineOfAHeaderBlockIsItsStatus) {
  const std::string list = kList;
  struct Case {
    const char* name;
    std::string head;  // up to the blank line, without the Content-Length
    int status;
    const char* err;  // the whole of standard error; null: the table is printed
  };
  const std::vector<Case> cases = {
      {"a 500 with a 200 among its fields",
       "HTTP/1.1 500 Internal Server Error\r\nHTTP/1.1 200 OK: x\r\n", 3, "sorvo: HTTP 500\n"},
      {"a 401 with a 200 among its fields", "HTTP/1.1 401 Unauthorized\r\nHTTP/1.1 200 OK: x\r\n",
       2, "sorvo: HTTP 401\n"},
      {"a 200 with a 401 among its fields", "HTTP/1.1 200 OK\r\nHTTP/1.1 401 No: x\r\n", 0,
       nullptr},
      // Not followed: the body of the first answer is the one printed.
      {"a 200 with a redirect among its fields",
       "HTTP/1.1 200 OK\r\nHTTP/1.1 302 Found: x\r\nLocation: /evil\r\n", 0, nullptr},
      // libcurl reads the code after any number of spaces.
      {"two spaces before the code", "HTTP/1.1  401 Unauthorized\r\n", 2, "sorvo: HTTP 401\n"},
      {"a 500 after an interim answer",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Internal Server Error\r\nHTTP/1.1 200 OK: "
       "x\r\n",
       3, "sorvo: HTTP 500\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv({{c.head + length(list) + "\r\n" + list, RawEnd::Close},
                   {"HTTP/1.1 200 OK\r\n" + length(kEvilList) + "\r\n" + kEvilList}});
    const auto r = requestList(srv);
    EXPECT_RUN(r, c.status);
    if (c.err) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_THAT(r.out, HasSubstr("req_one"));
    }
    EXPECT_EQ(srv.requests().size(), 1u);
  }
}

TEST_F(ResponseFraming, ALengthThatCannotBeTrustedIsABodyThatCannotBeRead) {
  const std::string list = kList;
  const std::string real = std::to_string(list.size());
  struct Case {
    const char* name;
    std::string lengths;
    const char* err;  // null: the table is printed
  };
  const std::vector<Case> cases = {
      {"a short length, then the real one", "Content-Length: 5\r\nContent-Length: " + real + "\r\n",
       "sorvo: conflicting Content-Length values \"5\" and \"76\"\n"},
      {"the real length, then a short one", "Content-Length: " + real + "\r\ncontent-length: 5\r\n",
       "sorvo: conflicting Content-Length values \"76\" and \"5\"\n"},
      {"a length no number holds", "Content-Length: 99999999999999999999\r\n",
       "sorvo: invalid Content-Length \"99999999999999999999\"\n"},
      {"two lengths in one field", "Content-Length: 5, " + real + "\r\n",
       "sorvo: invalid Content-Length \"5, 76\"\n"},
      {"the same length twice", "Content-Length: " + real + "\r\nContent-Length: " + real + "\r\n",
       nullptr},
      {"the same length twice in one field", "Content-Length: " + real + ", " + real + "\r\n",
       nullptr},
  };
  ASSERT_EQ(real, "76");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv({{"HTTP/1.1 200 OK\r\n" + c.lengths + "\r\n" + list, RawEnd::Close}});
    const auto r = requestList(srv);
    if (c.err) {
      EXPECT_RUN(r, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_RUN(r, 0);
      EXPECT_THAT(r.out, HasSubstr("req_one"));
    }
  }
}

}  // namespace
}  // namespace sorvo
