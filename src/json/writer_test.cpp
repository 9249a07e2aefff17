/*
 * Compares the writer's output byte for byte, since its exact form matters and not just its
 * meaning. The string and float tables call the append functions directly through two small
 * helpers; the later tests drive a whole Writer, including its commas and its status.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvo::json {
namespace {

std::string escaped(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

std::string floatText(double d) {
  std::string out;
  appendFloat(out, d);
  return out;
}

TEST(WriterTest, StringEscapes) {
  struct Case {
    // A std::string, because one row holds a zero byte at which a plain C string would end.
    std::string in;
    std::string want;
  };
  // In the control row, 0x7f comes through unescaped: only codes below 0x20 and the five marked
  // characters are replaced.
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      // A lone continuation byte, a truncated sequence, an overlong form and
      // an encoded surrogate: each invalid byte becomes one replacement.
      {"a\x80z", R"("a\ufffdz")"},
      {"a\xe6\x97z", R"("a\ufffd\ufffdz")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.want) << c.in;
}

TEST(WriterTest, ShortestFloats) {
  struct Case {
    double in;
    const char* want;
  };
  // The rows sit on both sides of each switch in form: 0.000001 is still plain while 1e-7 is not,
  // and 1e20 is still plain while 1e21 is not. The last two are the largest finite double and the
  // smallest positive one.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {100, "100"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {123456789.125, "123456789.125"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1.25e-300, "1.25e-300"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e22, "1.5e+22"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(floatText(c.in), c.want) << c.want;
}

TEST(WriterTest, CompactDocumentWithSortedMapKeys) {
  // "x" stays a string thanks to Value's const char* constructor; without it the pointer would
  // convert to bool.
  Object inner{{"z", 1}, {"a", Array{true, nullptr, "x"}}};
  Object doc{{"b", 2.5}, {"a", inner}, {"", Array{}}, {"c", Object{}}};
  EXPECT_EQ(toJson(doc), R"({"":[],"a":{"a":[true,null,"x"],"z":1},"b":2.5,"c":{}})");

  Writer w;
  w.beginArray();
  // The smallest value takes 20 characters, the longest an std::int64_t can need.
  w.int64(std::numeric_limits<std::int64_t>::min());
  w.raw(R"({"k":1})");
  w.beginObject();
  w.key("<t>");
  w.timestamp(Timestamp());
  w.endObject();
  w.string("s");
  w.endArray();
  EXPECT_EQ(w.str(),
            R"([-9223372036854775808,{"k":1},{"\u003ct\u003e":"0001-01-01T00:00:00Z"},"s"])");
  EXPECT_TRUE(w.status().ok());
}

TEST(WriterTest, NonFiniteFloatFailsTheStatus) {
  Writer w;
  w.beginArray();
  w.float64(1);
  w.float64(std::nan(""));
  // The second failure must not replace the first, so the message below still names NaN.
  w.float64(-std::numeric_limits<double>::infinity());
  w.endArray();
  EXPECT_EQ(w.str(), "[1,null,null]");
  ASSERT_FALSE(w.status().ok());
  EXPECT_EQ(w.status().error().message(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace sorvo::json
