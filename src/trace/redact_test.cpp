#include "trace/redact.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "process/stream.hpp"
#include "trace/trace.hpp"

namespace sorvo::trace {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(RedactHeaderLine, HidesCredentialsAndKeepsTheScheme) {
  const Case cases[] = {
      {"bearer", "Authorization: Bearer SECRET-ACCESS-xyz", "Authorization: Bearer [redacted]"},
      {"any case", "authorization:Bearer SECRET", "authorization: Bearer [redacted]"},
      {"no scheme", "Authorization: SECRET", "Authorization: [redacted]"},
      {"proxy", "Proxy-Authorization: Basic dXNlcjpwYXNz", "Proxy-Authorization: Basic [redacted]"},
      {"cookie", "Cookie: session=SECRET; theme=dark", "Cookie: [redacted]"},
      {"set-cookie", "set-cookie: sid=SECRET; Path=/", "set-cookie: [redacted]"},
      {"location with a token", "Location: http://h/cb?access_token=SECRET&x=1",
       "Location: http://h/cb?access_token=[redacted]&x=1"},
      {"ordinary", "Content-Type: application/json", "Content-Type: application/json"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactHeaderLine(c.in), c.out) << c.name;
}

TEST(RedactBody, JsonValuesOfTheSecretKeysBecomeTheMark) {
  const Case cases[] = {
      {"pair", R"({"access_token":"SECRET-A","refresh_token":"SECRET-R","token_type":"bearer"})",
       R"({"access_token":"[redacted]","refresh_token":"[redacted]","token_type":"bearer"})"},
      {"spaced and nested",
       "{\n  \"data\": { \"device_code\" : \"SECRET-D\",\n \"user_code\": \"AB-CD\" }\n}",
       "{\n  \"data\": { \"device_code\" : \"[redacted]\",\n \"user_code\": \"AB-CD\" }\n}"},
      {"escaped key", R"({"access\u005ftoken":"SECRET"})", R"({"access\u005ftoken":"[redacted]"})"},
      {"escaped quote inside the value", R"({"refresh_token":"SE\"CRET","a":1})",
       R"({"refresh_token":"[redacted]","a":1})"},
      {"object value", R"({"access_token":{"v":"SECRET"},"b":2})",
       R"({"access_token":"[redacted]","b":2})"},
      {"number value", R"({"device_code":12345,"b":2})", R"({"device_code":"[redacted]","b":2})"},
      {"key as a value stays", R"({"grant":"refresh_token","n":"x"})",
       R"({"grant":"refresh_token","n":"x"})"},
      {"stray quote before an escaped key", R"(x""access\u005ftoken":"SECRET"})",
       R"(x""access\u005ftoken":"[redacted]"})"},
      {"cut inside the value", R"({"access_token":"SECRET-ACC)", R"({"access_token":"[redacted]")"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactBody(c.in), c.out) << c.name;
}

TEST(RedactBody, TextThatIsNoJsonIsScannedForTheSameNames) {
  const Case cases[] = {
      {"form", "grant_type=refresh_token&refresh_token=SECRET-R&client=x",
       "grant_type=refresh_token&refresh_token=[redacted]&client=x"},
      {"prose", "bad request: access_token: SECRET-A is expired",
       "bad request: access_token: [redacted] is expired"},
      {"json inside a string", R"({"error":"got {\"device_code\":\"SECRET-D\"}"})",
       R"({"error":"got {\"device_code\":\"[redacted]\"}"})"},
      {"broken json", R"({"access_token": 'SECRET', )", R"({"access_token": "[redacted]", )"},
      {"upper case", "ACCESS_TOKEN=SECRET", "ACCESS_TOKEN=[redacted]"},
      {"longer name stays", "my_access_token_id=7", "my_access_token_id=7"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactBody(c.in), c.out) << c.name;
}

TEST(RedactText, HidesCredentialHeadersQuotedInNotes) {
  const Case cases[] = {
      {"http/2 pseudo header dump", "h2h3 [authorization: Bearer SECRET]",
       "h2h3 [authorization: Bearer [redacted]]"},
      {"proxy", "[Proxy-Authorization: Basic dXNlcjpw]", "[Proxy-Authorization: Basic [redacted]]"},
      {"cookie", "h2h3 [cookie: a=SECRET; b=2]", "h2h3 [cookie: [redacted]]"},
      {"prose stays", "sent without the Authorization header",
       "sent without the Authorization header"},
      {"already marked", "Authorization: Bearer [redacted]", "Authorization: Bearer [redacted]"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactText(c.in), c.out) << c.name;
}

TEST(RedactText, HidesPasswordsOfUrls) {
  EXPECT_EQ(redactText("Uses proxy env variable https_proxy == 'http://bob:SECRET@127.0.0.1:3128'"),
            "Uses proxy env variable https_proxy == 'http://bob:***@127.0.0.1:3128'");
  EXPECT_EQ(redactText("http://bob@host/ and https://a:b@c/d"),
            "http://bob@host/ and https://a:***@c/d");
  // A proxy without its scheme, as libcurl quotes it.
  EXPECT_EQ(redactText("Uses proxy env variable http_proxy == 'bob:SECRET@127.0.0.1:3128'"),
            "Uses proxy env variable http_proxy == 'bob:***@127.0.0.1:3128'");
  EXPECT_EQ(redactText("'bob@host:1' and 'a:b' and 'x:y@h/p@q'"),
            "'bob@host:1' and 'a:b' and 'x:***@h/p@q'");
  EXPECT_EQ(redactText("Couldn't use 'bob:SECRET@proxy'"), "Couldn't use 'bob:***@proxy'");
}

TEST(CutBody, KeepsTheLimitAndNeverSplitsACharacter) {
  EXPECT_EQ(cutBody("short", 10), "short");
  EXPECT_EQ(cutBody("0123456789", 4), "0123");
  // "é" is two bytes at offsets 3 and 4: a cut at 4 would split it.
  EXPECT_EQ(cutBody("abc\xC3\xA9z", 4), "abc");
}

TEST(EscapeLine, OutsideTextCannotDriveTheTerminal) {
  const Case cases[] = {
      {"escape sequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
      {"line breaks and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
      {"nul and del", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
      {"c1 control",
       "a\xC2\x9B"
       "b",
       "a\\u{009B}b"},
      {"stray byte",
       "a\x9B"
       "b",
       "a\\x9Bb"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "a\\u{2028}b"},
      {"bidi override",
       "a\xE2\x80\xAE"
       "b\xE2\x81\xA6",
       "a\\u{202E}b\\u{2066}"},
      {"plain unicode stays", "caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeLine(c.in), c.out) << c.name;
}

TEST(EnabledBy, OffForEmptyZeroAndFalse) {
  for (const char* off : {"", "0", "false", "FALSE", "False"}) EXPECT_FALSE(enabledBy(off)) << off;
  for (const char* on : {"1", "api", "true", "yes", "00"}) EXPECT_TRUE(enabledBy(on)) << on;
}

TEST(Trace, EveryLineCarriesTheMarkerAndALongBodyIsCut) {
  process::StringWriter err;
  Trace t(err);
  std::string body =
      "{\"access_token\":\"SECRET-ACCESS-xyz\",\n\"pad\":\"" + std::string(10000, 'x') + "\"}";
  t.body("< ", body);
  t.header("> ", "Authorization: Bearer SECRET-ACCESS-xyz");
  t.note("bell \x07 here");
  EXPECT_THAT(err.text, Not(HasSubstr("SECRET")));
  EXPECT_THAT(err.text, Not(HasSubstr("\x07")));
  std::size_t lines = 0;
  for (std::size_t at = 0; at < err.text.size(); ++lines) {
    EXPECT_EQ(err.text.compare(at, kMarker.size(), kMarker), 0) << err.text.substr(at, 40);
    at = err.text.find('\n', at) + 1;
  }
  EXPECT_EQ(lines, 5u);
  const std::size_t shown = cutBody(body).size();
  EXPECT_THAT(err.text, HasSubstr("body cut: " + std::to_string(body.size() - shown) +
                                  " more bytes left out"));
}

}  // namespace
}  // namespace sorvo::trace
