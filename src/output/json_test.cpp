/*
 * Runs both JSON overloads with lambda writers that record or refuse the bytes instead of printing
 * them. The string_view overload is held to literal expected text; the buffer overload is then
 * held to whatever the string_view one writes for the same input, so the second test relies on the
 * first. The last test checks the failure path.
 */
#include "output/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvo::output {
namespace {

TEST(JsonTest, EndsInExactlyOneLineFeedInOneWrite) {
  struct Case {
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {R"({"a":1})", "{\"a\":1}\n"},
      {"[]\n", "[]\n"},
      {"[]\n\n\n", "[]\n"},
      {"{}\r\n", "{}\r\n"},  // only line feeds go
      {"{} ", "{} \n"},
      {"{\n  \"a\": 1\n}\n\n", "{\n  \"a\": 1\n}\n"},  // the body itself untouched
      {"", "\n"},
      {"\n\n", "\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> writes;
    const Writer collect = [&](std::string_view b) {
      writes.emplace_back(b);
      return errors::Status();
    };
    ASSERT_TRUE(JSON(collect, c.raw).ok());
    // Stops the test here on a missing call, since writes[0] below would then read past the end.
    ASSERT_EQ(writes.size(), 1u) << c.raw;
    EXPECT_EQ(writes[0], c.want) << c.raw;
  }
}

// A body in a buffer of its own: the same bytes, the line feed added in the
// buffer's spare room, the body's own bytes untouched.
TEST(JsonTest, ABufferedBodyIsWrittenInPlace) {
  const std::string cases[] = {R"({"a":1})", "[]\n", "[]\n\n\n", "{} ", "", "\n\n"};
  for (const std::string& raw : cases) {
    std::vector<std::string> expected;
    ASSERT_TRUE(JSON(
                    [&](std::string_view b) {
                      expected.emplace_back(b);
                      return errors::Status();
                    },
                    raw)
                    .ok());
    json::Buffer body = json::Buffer::copyOf(raw);
    std::vector<std::string> writes;
    const char* at = nullptr;
    ASSERT_TRUE(JSON(
                    [&](std::string_view b) {
                      writes.emplace_back(b);
                      // Kept only to compare addresses after the call; it is never dereferenced.
                      at = b.data();
                      return errors::Status();
                    },
                    body)
                    .ok());
    EXPECT_EQ(writes, expected) << raw;
    // For "[]\n\n\n" the writer gets "[]\n", yet the buffer must still show all three line feeds.
    EXPECT_EQ(body.view(), raw);
    if (!raw.empty()) {
      EXPECT_EQ(at, body.data()) << raw;  // no copy
    }
  }
  // A default-constructed buffer, as opposed to the copy of an empty string above.
  json::Buffer none;
  std::string out;
  ASSERT_TRUE(JSON(
                  [&](std::string_view b) {
                    out = b;
                    return errors::Status();
                  },
                  none)
                  .ok());
  EXPECT_EQ(out, "\n");
}

TEST(JsonTest, ReturnsTheWritersError) {
  const errors::Error closed = errors::fromErrno(EPIPE, "write /dev/stdout");
  // One body needs a line feed added and one already has it; both must hand the error back.
  for (const char* raw : {"{}", "{}\n"}) {
    const errors::Status st = JSON([&](std::string_view) { return errors::Status(closed); }, raw);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().sameAs(closed));
  }
}

}  // namespace
}  // namespace sorvo::output
