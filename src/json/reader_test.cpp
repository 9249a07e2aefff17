/*
 * Checks parse with accepted and refused texts and compares several results through toJson, so a
 * change to the writer's number or escape rules can fail these tests too. The last test covers
 * equalFold, which needs no parsing.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include "json/dom.hpp"
#include "json/writer.hpp"

namespace sorvo::json {
namespace {

TEST(ReaderTest, ParsesEveryKindOfValue) {
  auto v = parse(R"( {"i":-5,"big":9223372036854775808,"f":5.0,"e":1e3,"s":"a\u003cb","n":null,
                    "t":true,"a":[1,[],{}],"d":1,"d":2} )");
  ASSERT_TRUE(v.ok()) << v.error().message();
  const auto& o = std::get<Object>(v->data);
  EXPECT_EQ(o.at("i"), Value(std::int64_t{-5}));
  // 2^63 is one above the largest std::int64_t, so it arrives as a double.
  EXPECT_EQ(o.at("big"), Value(9223372036854775808.0));
  EXPECT_EQ(o.at("f"), Value(5.0));
  EXPECT_EQ(o.at("e"), Value(1000.0));
  EXPECT_EQ(o.at("s"), Value("a<b"));
  EXPECT_EQ(o.at("d"), Value(2));  // the last duplicate wins
  // Keys come out in map order. The shortest digits of 2^63 are 9223372036854776, filled up with
  // three zeros.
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
  // simdjson wants SIMDJSON_PADDING bytes of room behind the text; only the second body is given
  // that room.
  std::string tight = R"({"k":"v"})";
  tight.shrink_to_fit();
  std::string padded;
  padded.reserve(tight.size() + simdjson::SIMDJSON_PADDING);
  // Assigning after reserve keeps the larger buffer, which the assertion below confirms.
  padded = tight;
  ASSERT_GE(padded.capacity() - padded.size(), simdjson::SIMDJSON_PADDING);
  EXPECT_EQ(toJson(*parse(tight)), tight);
  EXPECT_EQ(toJson(*parse(padded)), tight);
}

TEST(EqualFoldTest, SimpleCaseFolding) {
  struct Case {
    const char* key;
    const char* name;
    bool equal;
  };
  // Simple folding maps one code point to one code point, so sharp s never equals the two letters
  // ss.
  const Case cases[] = {
      {"reach", "reach", true},
      {"REACH", "reach", true},
      {"Goal_Alignment", "goal_alignment", true},
      {"\u212Aey", "key", true},      // Kelvin sign folds to k
      {"\u017Fcore", "score", true},  // long s folds to s
      {"\u0130d", "id", false},       // dotted capital I has no simple folding
      {"\u0131d", "id", false},       // nor does dotless i
      {"stra\u00dfe", "strasse", false},
      {"\u00c9t\u00c9", "\u00e9t\u00e9", true},
      {"\u03a3", "\u03c2", true},  // capital sigma and final sigma
      {"reac", "reach", false},
      {"reach_", "reach", false},
      {"", "", true},
      {"a-b", "a_b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.key, c.name), c.equal) << c.key;
}

}  // namespace
}  // namespace sorvo::json
