#include "json/reader.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include "json/writer.hpp"

namespace sorvo::json {
namespace {

TEST(ReaderTest, ParsesEveryKindOfValue) {
  auto v = parse(R"( {"i":-5,"big":9223372036854775808,"f":5.0,"e":1e3,"s":"a\u003cb","n":null,
                    "t":true,"a":[1,[],{}],"d":1,"d":2} )");
  ASSERT_TRUE(v.ok()) << v.error().message();
  const auto& o = std::get<Object>(v->data);
  EXPECT_EQ(o.at("i"), Value(std::int64_t{-5}));
  EXPECT_EQ(o.at("big"), Value(9223372036854775808.0));
  EXPECT_EQ(o.at("f"), Value(5.0));
  EXPECT_EQ(o.at("e"), Value(1000.0));
  EXPECT_EQ(o.at("s"), Value("a<b"));
  EXPECT_EQ(o.at("d"), Value(2));  // the last duplicate wins
  EXPECT_EQ(toJson(*v), R"({"a":[1,[],{}],"big":9223372036854776000,"d":2,"e":1000,"f":5,"i":-5,)"
                        R"("n":null,"s":"a\u003cb","t":true})");
}

TEST(ReaderTest, RejectsAnythingButOneValue) {
  const char* bad[] = {"",     "   \n\t", "{} {}",    "[1] x",   "{\"a\":}",
                       "[1,]", "nul",     "\"\xff\"", "{\"a\":1"};
  for (const char* s : bad) {
    auto v = parse(s);
    ASSERT_FALSE(v.ok()) << s;
    EXPECT_EQ(v.error().message().rfind("json: ", 0), 0u);
    EXPECT_EQ(v.error().message().find('\n'), std::string::npos);
  }
}

TEST(ReaderTest, ReadsUnpaddedAndPaddedBodiesAlike) {
  std::string tight = R"({"k":"v"})";
  tight.shrink_to_fit();
  std::string padded;
  padded.reserve(tight.size() + simdjson::SIMDJSON_PADDING);
  padded = tight;
  ASSERT_GE(padded.capacity() - padded.size(), simdjson::SIMDJSON_PADDING);
  EXPECT_EQ(toJson(*parse(tight)), tight);
  EXPECT_EQ(toJson(*parse(padded)), tight);
}

}  // namespace
}  // namespace sorvo::json
