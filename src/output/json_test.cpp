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
    ASSERT_EQ(writes.size(), 1u) << c.raw;
    EXPECT_EQ(writes[0], c.want) << c.raw;
  }
}

TEST(JsonTest, ReturnsTheWritersError) {
  const errors::Error closed = errors::fromErrno(EPIPE, "write /dev/stdout");
  for (const char* raw : {"{}", "{}\n"}) {
    const errors::Status st = JSON([&](std::string_view) { return errors::Status(closed); }, raw);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().sameAs(closed));
  }
}

}  // namespace
}  // namespace sorvo::output
