// The trace of the libcurl transport: each request of a redirect chain with
// its full URL, the header lines both ways, the body as the caller sees it
// (decompressed, cut, escaped) and what became of each redirect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/http_client.hpp"
#include "process/stream.hpp"
#include "support/compression.hpp"
#include "support/raw_server.hpp"
#include "trace/trace.hpp"

namespace sorvo::api {
namespace {

using support::RawEnd;
using support::RawReply;
using support::RawServer;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// KeepOpen lets the next hop use the same connection, so Content-Length has to be exactly the 5
// bytes of "moved".
RawReply redirect(int status, std::string_view location) {
  return {"HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) +
              "\r\nContent-Length: 5\r\n\r\nmoved",
          RawEnd::KeepOpen};
}

const RawReply kOk{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone", RawEnd::KeepOpen};

// `err` must stay declared before `trace`: members are built in that order and `trace` is built on
// `err`. The text of every send through one Traced collects in `err`.
struct Traced {
  process::StringWriter err;
  trace::Trace trace{err};

  // `body` is borrowed and must outlive the call; null sends none. The tests read err.text right
  // after this returns, so each hop must have written its closing lines by then.
  errors::Result<HttpResponse> send(std::string method, std::string url,
                                    std::vector<std::string> headers = {},
                                    const std::string* body = nullptr) {
    HttpRequest req;
    req.Method = std::move(method);
    req.URL = std::move(url);
    req.Headers = std::move(headers);
    req.Body = body;
    req.Trace = &trace;
    cancel::Context ctx;
    return CurlHttpClient().send(ctx, req);
  }
};

// The 302 turns the POST into a GET without a body. The 307 then repeats that GET, so it too is
// reported as "without a body", and the change of origin costs only the Authorization header. With
// a body still to send it would have been refused, as in the next test.
TEST(TransportTrace, EachHopAndWhatBecameOfItsRedirect) {
  RawServer other({kOk});
  RawServer srv({redirect(302, "/next"), redirect(307, other.url("/elsewhere"))});
  Traced t;
  const std::string body = R"({"answers":[]})";
  auto r = t.send("POST", srv.url("/first"),
                  {"Content-Type: application/json", "Authorization: Bearer SECRET-tok"}, &body);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The matchers do not check the order of the lines. Only the last one ties two together: the
  // body is followed directly by the closing line, whose time varies and is left out.
  EXPECT_THAT(t.err.text,
              AllOf(HasSubstr("sorvo debug: * POST " + srv.url("/first") + "\n"),
                    HasSubstr("sorvo debug: > POST /first HTTP/1.1\n"),
                    HasSubstr("sorvo debug: > Authorization: Bearer [redacted]\n"),
                    HasSubstr("sorvo debug: > {\"answers\":[]}\n"),
                    HasSubstr("sorvo debug: < Location: /next\n"),
                    HasSubstr("sorvo debug: * redirect (HTTP 302) to " + srv.url("/next") +
                              ": followed as GET without a body\n"),
                    HasSubstr("sorvo debug: * redirect (HTTP 307) to " + other.url("/elsewhere") +
                              ": followed as GET without a body, without the Authorization "
                              "header (another origin)\n"),
                    HasSubstr("sorvo debug: * GET " + other.url("/elsewhere") + "\n"),
                    HasSubstr("sorvo debug: < done\nsorvo debug: * HTTP 200 after ")));
  // Looks through the text of all three requests, so a token shown on a later hop would fail as
  // well.
  EXPECT_THAT(t.err.text, Not(HasSubstr("SECRET")));
}

// 308 keeps the body, and the target is another origin, so the chain stops. The trace gives the
// full target with "/steal", where the error message gives only the origin.
TEST(TransportTrace, ARefusedRedirectSaysWhy) {
  RawServer other({kOk});
  RawServer srv({redirect(308, other.url("/steal"))});
  Traced t;
  const std::string body = R"({"device_code":"SECRET-dc"})";
  auto r = t.send("POST", srv.url("/auth/device/token"), {}, &body);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(t.err.text, HasSubstr("sorvo debug: * redirect (HTTP 308) to " + other.url("/steal") +
                                    ": refused: it would send the body there\n"));
  // Only the value is hidden. The member name and the shape of the JSON stay readable.
  EXPECT_THAT(t.err.text, HasSubstr(R"(sorvo debug: > {"device_code":"[redacted]"})"));
  EXPECT_THAT(t.err.text, Not(HasSubstr("SECRET")));
}

// What a hostile service sends reaches the trace escaped, decompressed as
// the caller gets it, and cut.
TEST(TransportTrace, OutsideTextIsEscapedDecodedAndCut) {
  // 10 bytes in front, 10000 times 'x' and 3 bytes at the end make 10013. The control bytes come
  // first so that they fall inside the part that is shown.
  const std::string big = "\x1b]0;pwned\x07" + std::string(10000, 'x') + "\xe2\x80\xae";
  const std::string packed = support::gzip(big);
  RawServer srv(
      {{"HTTP/1.1 500 Oops\x1b[2J\r\nX-Evil: a\x1b[31mb\r\nContent-Encoding: gzip\r\n"
        "Content-Length: " +
            std::to_string(packed.size()) + "\r\n\r\n" + packed,
        RawEnd::Close}});
  Traced t;
  auto r = t.send("GET", srv.url("/x"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Escaping and cutting affect the trace alone; the caller gets the whole body byte for byte. A
  // 500 is still a successful exchange to the transport.
  EXPECT_EQ(r->Body.view(), big);
  EXPECT_THAT(
      t.err.text,
      AllOf(HasSubstr("sorvo debug: < X-Evil: a\\x1B[31mb\n"),
            HasSubstr("sorvo debug: < \\x1B]0;pwned\\x07xxx"),
            HasSubstr("sorvo debug: * body cut: " + std::to_string(big.size() - trace::kBodyLimit) +
                      " more bytes left out\n"),
            HasSubstr("sorvo debug: * HTTP 500 after ")));
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail the
  // comparison.
  for (char c : t.err.text) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  }
}

// The client's own steps: the renewal after a 401 and a request that fails.
TEST(TransportTrace, TheClientTracesTheRenewalAndAFailure) {
  // The 401 answers the first try and kOk the one repeated with the new token.
  RawServer srv({{"HTTP/1.1 401 No\r\nContent-Length: 2\r\n\r\n{}", RawEnd::KeepOpen}, kOk});
  process::StringWriter err;
  trace::Trace trace(err);
  Client client;
  client.BaseURL = srv.url("");
  client.Token = "SECRET-old";
  client.Trace = &trace;
  // Returns the new token without asking the server; a request made here would use up the reply
  // meant for the second try.
  client.Refresh = [](Client&, const cancel::Context&) -> errors::Result<std::string> {
    return std::string("SECRET-new");
  };
  cancel::Context ctx;
  ASSERT_TRUE(client.get(ctx, "/user", {}, nullptr).ok());
  EXPECT_THAT(err.text,
              AllOf(HasSubstr("sorvo debug: * HTTP 401: renewing the access token with the "
                              "refresh token\n"),
                    HasSubstr("sorvo debug: * access token renewed: sending the request again\n")));

  // Nothing is expected to listen on port 1, so the request fails before any response. The
  // client's own line then carries the transport's error, which begins with "Get ".
  client.BaseURL = "http://127.0.0.1:1";
  EXPECT_FALSE(client.get(ctx, "/user", {}, nullptr).ok());
  EXPECT_THAT(err.text, HasSubstr("sorvo debug: * GET http://127.0.0.1:1/user failed: Get "));
  // Both tokens begin with SECRET and both calls write to the same text, so this one check covers
  // the old and the new token.
  EXPECT_THAT(err.text, Not(HasSubstr("SECRET")));
}

}  // namespace
}  // namespace sorvo::api
