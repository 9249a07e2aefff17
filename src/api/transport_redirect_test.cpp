// Redirects as the libcurl transport follows them: which method and body the
// next request carries, where relative locations lead, how many hops are
// allowed and where the Authorization header may go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/http_client.hpp"
#include "support/raw_server.hpp"

namespace sorvo::api {
namespace {

using support::RawEnd;
using support::RawReply;
using support::RawServer;
using ::testing::StartsWith;

// A redirect that keeps the connection open and carries a small body the
// client must read past.
RawReply redirect(int status, std::string_view location) {
  // The length must match the body: "moved" is 5 bytes. As the connection stays open, the length
  // alone tells the client where this reply ends and the next one may begin.
  return {"HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) +
              "\r\nContent-Length: 5\r\n\r\nmoved",
          RawEnd::KeepOpen};
}

const RawReply kOk{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone", RawEnd::KeepOpen};

// The tests fill this by position (method, URL, headers, body), so the order of the members
// matters. Members left out at the end keep their defaults: no headers and no body.
struct Sent {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;
  std::optional<std::string> body;
};

errors::Result<HttpResponse> send(const Sent& s) {
  HttpRequest req;
  req.Method = s.method;
  req.URL = s.url;
  req.Headers = s.headers;
  // The request only borrows the body. `s` outlives the call, even when it is a temporary written
  // in the argument. An absent body becomes null, which is not the same as an empty one.
  req.Body = s.body ? &*s.body : nullptr;
  cancel::Context ctx;
  return CurlHttpClient().send(ctx, req);
}

// 301, 302 and 303 turn the second request into a GET and drop the body together with its
// Content-Type. 307 and 308 repeat method, body and header unchanged. Each status is tried with
// POST and PATCH, so a rule that held for POST alone would show.
TEST(TransportRedirect, MethodAndBodyFollowTheStatus) {
  const std::string body = R"({"expectation":"faster"})";
  for (int status : {301, 302, 303, 307, 308}) {
    for (const char* method : {"POST", "PATCH"}) {
      SCOPED_TRACE(std::to_string(status) + " " + method);
      // Replies are given out in order: the redirect answers the first request and kOk the second.
      // A new server for each case keeps the recorded requests apart.
      RawServer srv({redirect(status, "/next"), kOk});
      auto r = send({method, srv.url("/first"), {"Content-Type: application/json"}, body});
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->Status, 200);
      EXPECT_EQ(r->Body.view(), "done");
      const auto got = srv.requests();
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0].body, body);
      EXPECT_EQ(got[1].path, "/next");
      if (status == 307 || status == 308) {
        EXPECT_EQ(got[1].method, method);
        EXPECT_EQ(got[1].body, body);
        EXPECT_EQ(got[1].header("Content-Type"), "application/json");
      } else {
        EXPECT_EQ(got[1].method, "GET");
        EXPECT_EQ(got[1].body, "");
        EXPECT_EQ(got[1].header("Content-Type"), std::nullopt);
        // A GET without a body may leave Content-Length out or send 0; both pass.
        EXPECT_EQ(got[1].header("Content-Length").value_or("0"), "0");
      }
    }
  }
}

// The base is "/a/b?page=1". "sibling" replaces the last segment and gives "/a/sibling", "../up"
// climbs out of "/a/" to "/up", and "?page=2" keeps the path but replaces the old query.
TEST(TransportRedirect, RelativeLocationsResolveAgainstTheCurrentUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/top?x=1", "/top?x=1"},
      {"sibling", "/a/sibling"},
      {"../up", "/up"},
      {"?page=2", "/a/b?page=2"},
  };
  for (const auto& [location, target] : cases) {
    SCOPED_TRACE(location);
    RawServer srv({redirect(302, location), kOk});
    auto r = send({"GET", srv.url("/a/b?page=1")});
    ASSERT_TRUE(r.ok()) << r.error().message();
    const auto got = srv.requests();
    ASSERT_EQ(got.size(), 2u);
    // target() is compared and not the path alone, so that a lost or leftover query fails the
    // test.
    EXPECT_EQ(got[1].target(), target);
  }
}

// Ten redirects and the final answer make 11 requests, which is still allowed. In the second half
// the 11th request is answered by an 11th redirect, and that one is not followed: the count is
// again 11, but the result is an error.
TEST(TransportRedirect, TenHopsAreFollowedTheEleventhFails) {
  std::vector<RawReply> tenThenOk(10, redirect(302, "/again"));
  tenThenOk.push_back(kOk);
  RawServer ten(tenThenOk);
  auto r = send({"GET", ten.url("/start")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(ten.requests().size(), 11u);

  // One reply is enough for an endless chain, because the server repeats its last reply.
  RawServer endless({redirect(302, "/again")});
  r = send({"POST", endless.url("/start"), {}, std::string("{}")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), errors::Kind::Url);
  // The error names the method of the first request, although the 302 has turned the later ones
  // into GET, together with the URL of the last hop, "/again".
  EXPECT_THAT(r.error().message(), StartsWith("Post \"" + endless.url("/again") + "\": "));
  EXPECT_EQ(endless.requests().size(), 11u);
}

TEST(TransportRedirect, AuthorizationStaysOnTheSameHostAndPort) {
  RawServer other({kOk});
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/same", true},
      {other.url("/elsewhere"), false},
  };
  // Status 307 repeats the request as it was, so a missing header can only come from the origin
  // rule. X-Trace must arrive in both cases: Authorization alone is held back.
  for (const auto& [location, kept] : cases) {
    SCOPED_TRACE(location);
    RawServer srv({redirect(307, location), kOk});
    auto r = send({"GET", srv.url("/"), {"Authorization: Bearer tok", "X-Trace: 7"}});
    ASSERT_TRUE(r.ok()) << r.error().message();
    // A kept redirect comes back to `srv` as its second request. The other case is the first and
    // only request that `other` gets.
    const auto got = kept ? srv.requests().at(1) : other.requests().at(0);
    EXPECT_EQ(got.header("Authorization"),
              kept ? std::optional<std::string>("Bearer tok") : std::nullopt);
    EXPECT_EQ(got.header("X-Trace"), "7");
  }
}

// Where the token and a request body may follow a redirect: the same host
// and port, and the scheme kept or raised to https.
TEST(TransportRedirect, CredentialsFollowOnlyToTheSameServiceOverTheSameOrASaferScheme) {
  const std::vector<std::tuple<const char*, const char*, bool>> cases = {
      {"https://api.example/v1/x", "https://api.example/v1/y", true},
      {"https://api.example/x", "https://API.Example:443/y", true},
      {"http://h.example:8080/x", "http://h.example:8080/y?z", true},
      // A proxy that sends plain http on to https.
      {"http://h.example/x", "https://h.example/x", true},
      {"http://h.example:80/x", "https://h.example/x", true},
      {"http://h.example:8080/x", "https://h.example:8080/x", true},
      {"https://h.example/x", "http://h.example/x", false},
      {"https://h.example/x", "http://h.example:443/x", false},
      {"http://h.example/x", "https://h.example:8443/x", false},
      {"http://h.example:8080/x", "https://h.example/x", false},
      {"https://h.example/x", "https://h.example:8443/x", false},
      {"https://h.example/x", "https://evil.example/x", false},
      {"https://h.example/x", "https://h.example.evil.example/x", false},
      {"https://h.example/x", "https://h.example@evil.example/x", false},
      {"http://127.0.0.1:1000/x", "http://localhost:1000/x", false},
      {"https://h.example/x", "ftp://h.example/x", false},
      {"https://h.example/x", "not a url", false},
  };
  for (const auto& [from, to, carried] : cases) {
    EXPECT_EQ(mayCarryCredentials(from, to), carried) << from << " -> " << to;
  }
}

// 307 and 308 would repeat the POST body, so a foreign target ends the chain with an error instead
// of a request without its body.
TEST(TransportRedirect, ABodyIsNotRepeatedToAnotherOrigin) {
  RawServer other({kOk});
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    RawServer srv({redirect(status, other.url("/steal"))});
    auto r =
        send({"POST", srv.url("/auth/device/token"), {}, std::string(R"({"device_code":"d"})")});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), errors::Kind::Url);
    // The message names the URL that was asked for and only the origin of the target: "/steal"
    // does not appear in it.
    EXPECT_EQ(r.error().message(),
              "Post \"" + srv.url("/auth/device/token") + "\": redirect to " + other.url("") +
                  " refused: it would send the request body to another origin");
  }
  // Checked after the loop, so it covers both statuses: the refusal comes before the other server
  // is sent anything.
  EXPECT_TRUE(other.requests().empty());
}

// Without a Location there is nowhere to go, so the 302 and its 10-byte body are handed to the
// caller like any other response.
TEST(TransportRedirect, ARedirectWithoutLocationIsTheResponse) {
  RawServer srv(
      {{"HTTP/1.1 302 Found\r\nContent-Length: 10\r\n\r\n{\"id\":\"s\"}", RawEnd::Close}});
  auto r = send({"GET", srv.url("/spec/s")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Status, 302);
  EXPECT_EQ(r->Body.view(), R"({"id":"s"})");
  // This count must stay ahead of the client call below, which sends the same server a second
  // request.
  EXPECT_EQ(srv.requests().size(), 1u);

  // The API client counts it as success.
  cancel::Context ctx;
  Client client;
  client.BaseURL = srv.url("");
  EXPECT_TRUE(client.get(ctx, "/spec/s", {}, nullptr).ok());
}

}  // namespace
}  // namespace sorvo::api
