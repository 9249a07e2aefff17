#include "api/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "build_settings.hpp"
#include "json/reader.hpp"
#include "support/http_service.hpp"

namespace sorvo::api {
namespace {

using support::HttpService;
using support::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A decode target that reads any JSON into a generic value.
struct ValueTarget {
  json::Value value = "untouched";
  int calls = 0;
  DecodeTarget target() {
    return [this](Document& body) -> errors::Status {
      ++calls;
      auto parsed = json::parse(std::string(body.view()));
      if (!parsed.ok()) return parsed.error();
      value = std::move(*parsed);
      return {};
    };
  }
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, and
// held for the test's lifetime so nobody else can take it.
class RefusingPort {
 public:
  RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot bind a local port";
    }
    m_port = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(m_fd); }
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

class ClientTest : public ::testing::Test {
 protected:
  ClientTest() { client.BaseURL = svc.baseUrl(); }

  HttpService svc;
  cancel::Context ctx;
  Client client;
};

template <class T>
const Error& apiError(const errors::Result<T>& r) {
  static const Error none{};
  if (r.ok()) {
    ADD_FAILURE() << "expected an API error, got success";
    return none;
  }
  const Error* e = findApiError(r.error());
  if (!e) {
    ADD_FAILURE() << "expected an API error, got: " << r.error().message();
    return none;
  }
  return *e;
}

TEST_F(ClientTest, BaseUrlLosesExactlyOneTrailingSlash) {
  struct Case {
    std::string base;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"", "/user"}, {"/", "/user"}, {"//", "//user"}, {"/v1/", "/v1/user"}};
  for (const auto& c : cases) {
    svc.on("GET", c.path, Reply{200, ""});
    client.BaseURL = svc.baseUrl() + c.base;
    auto r = client.get(ctx, "/user", {}, nullptr);
    ASSERT_TRUE(r.ok()) << c.base << ": " << r.error().message();
    EXPECT_EQ(svc.requests().back().target(), c.path) << "base suffix " << c.base;
  }
}

TEST_F(ClientTest, QueryIsSortedAndEscapedAsQueryComponents) {
  svc.on("GET", "/q", Reply{200, ""});
  const Query query = {
      {"u", {"-._~AZaz09"}}, {"q", {"a b&c/d=e+f"}}, {"e", {""}},
      {"utf", {"\xC3\xA9"}}, {"m", {"2", "1"}},      {"k y", {"v"}},
  };
  ASSERT_TRUE(client.get(ctx, "/q", query, nullptr).ok());
  ASSERT_TRUE(client.get(ctx, "/q", {}, nullptr).ok());

  const auto got = svc.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].query, "e=&k+y=v&m=2&m=1&q=a+b%26c%2Fd%3De%2Bf&u=-._~AZaz09&utf=%C3%A9");
  EXPECT_FALSE(got[1].hasQuery) << got[1].target();
}

TEST_F(ClientTest, HeadersDependOnBodyAndToken) {
  const std::string bigBody = "\"" + std::string(2 << 20, 'x') + "\"";
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::string token;
    std::optional<std::string> contentLength;  // nullopt: no header at all
  };
  const std::vector<Case> cases = {
      {"GET", std::nullopt, "", std::nullopt},
      {"GET", std::nullopt, "tok", std::nullopt},
      {"POST", std::nullopt, "", "0"},
      {"PATCH", std::nullopt, "tok", "0"},
      {"POST", R"({"a":1})", "tok", "7"},
      {"PATCH", bigBody, "", std::to_string(bigBody.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.body ? " with body" : "") + " token=" + c.token);
    svc.on(c.method, "/h", Reply{200, ""});
    client.Token = c.token;
    ASSERT_TRUE(client.doRequest(ctx, c.method, "/h", {}, false, c.body, nullptr).ok());

    const auto got = svc.requests().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body, c.body.value_or(""));
    EXPECT_EQ(got.header("Content-Type"),
              c.body ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_EQ(got.header("Authorization"),
              c.token.empty() ? std::nullopt : std::optional<std::string>("Bearer " + c.token));
    EXPECT_EQ(got.header("Content-Length"), c.contentLength);
    EXPECT_EQ(got.header("User-Agent"), std::string("sorvo/") + build::kVersion);
    EXPECT_EQ(got.header("Expect"), std::nullopt);
    EXPECT_THAT(got.header("Accept-Encoding").value_or(""), HasSubstr("gzip"));
  }
}

TEST_F(ClientTest, RefreshAfter401RetriesOnceWithNewTokenAndSameBody) {
  svc.on("POST", "/r",
         std::vector<Reply>{{401, R"({"code":"unauthorized"})"}, {200, R"({"ok":true})"}});
  client.Token = "old";
  int refreshes = 0;
  client.Refresh = [&](api::Client&, const cancel::Context&) -> errors::Result<std::string> {
    ++refreshes;
    return std::string("new");
  };
  ValueTarget out;
  auto r = client.post(ctx, "/r", R"({"k":"v"})", out.target());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->view(), R"({"ok":true})");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(client.Token, "new");

  const auto got = svc.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer old");
  EXPECT_EQ(got[1].header("Authorization"), "Bearer new");
  EXPECT_EQ(got[0].body, R"({"k":"v"})");
  EXPECT_EQ(got[1].body, got[0].body);
}

TEST_F(ClientTest, SecondUnauthorizedAfterRefreshIsFinal) {
  svc.on("GET", "/r", Reply{401, ""});
  int refreshes = 0;
  client.Refresh = [&](api::Client&, const cancel::Context&) -> errors::Result<std::string> {
    ++refreshes;
    return std::string("new");
  };
  auto r = client.get(ctx, "/r", {}, nullptr);
  EXPECT_EQ(apiError(r).Status, 401);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(svc.callCount("GET", "/r"), 2u);
  EXPECT_EQ(client.Token, "new");
}

TEST_F(ClientTest, FailedOrEmptyRefreshLeavesThe401Standing) {
  const std::vector<RefreshCallback> callbacks = {
      [](api::Client&, const cancel::Context&) -> errors::Result<std::string> {
        return errors::message("refresh failed");
      },
      [](api::Client&, const cancel::Context&) -> errors::Result<std::string> { return std::string(); },
  };
  svc.on("GET", "/r", Reply{401, R"({"code":"token_expired"})"});
  for (size_t i = 0; i < callbacks.size(); ++i) {
    client.Token = "old";
    client.Refresh = callbacks[i];
    auto r = client.get(ctx, "/r", {}, nullptr);
    EXPECT_EQ(apiError(r).Status, 401) << "callback " << i;
    EXPECT_EQ(r.error().message(), "token_expired (HTTP 401)");
    EXPECT_EQ(svc.callCount("GET", "/r"), i + 1) << "callback " << i;
    EXPECT_EQ(client.Token, "old");
  }
}

// Ctrl-C during the refresh (its keyring call or its own request) ends the
// run as interrupted; a renewal that merely failed leaves the 401.
TEST_F(ClientTest, InterruptedRefreshIsTheInterruptionNotThe401) {
  const errors::Error inKeyring(errors::Kind::Os, "call Get: interrupted", &cancel::ErrCancelled,
                                ECANCELED);
  const errors::Error inRequest =
      errors::urlError("Post", "http://x.test/auth/refresh-token", cancel::ErrCancelled);
  svc.on("GET", "/r", Reply{401, R"({"code":"token_expired"})"});
  for (const errors::Error& cause : {cancel::ErrCancelled, inKeyring, inRequest}) {
    SCOPED_TRACE(cause.message());
    client.Refresh = [&](api::Client&, const cancel::Context&) -> errors::Result<std::string> {
      return cause;
    };
    auto r = client.get(ctx, "/r", {}, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().sameAs(cause)) << r.error().message();
  }
}

TEST_F(ClientTest, NoRefreshWhenRetryIsNotAllowed) {
  svc.on("POST", "/auth/logout", Reply{401, ""});
  bool called = false;
  client.Refresh = [&](api::Client&, const cancel::Context&) -> errors::Result<std::string> {
    called = true;
    return std::string("new");
  };
  auto r = client.doRequest(ctx, "POST", "/auth/logout", {}, false, std::nullopt, nullptr);
  EXPECT_EQ(apiError(r).Status, 401);
  EXPECT_FALSE(called);
  EXPECT_EQ(svc.callCount("POST", "/auth/logout"), 1u);
}

TEST_F(ClientTest, RefreshMayCallTheSameClientWithTheOldToken) {
  svc.on("GET", "/user", std::vector<Reply>{{401, ""}, {200, "{}"}});
  svc.on("POST", "/auth/refresh-token", Reply{200, ""});
  client.Token = "old";
  client.Refresh = [&](api::Client&, const cancel::Context& c) -> errors::Result<std::string> {
    SORVO_TRY(client.doRequest(c, "POST", "/auth/refresh-token", {}, false, "{}", nullptr));
    return std::string("new");
  };
  ASSERT_TRUE(client.get(ctx, "/user", {}, nullptr).ok());
  const auto got = svc.requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].path, "/auth/refresh-token");
  EXPECT_EQ(got[1].header("Authorization"), "Bearer old");
  EXPECT_EQ(got[2].header("Authorization"), "Bearer new");
}

TEST(ParseError, TakesCodeThenErrorAndKeepsMeta) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    bool hasMeta;
    std::string message;
  };
  const std::vector<Case> cases = {
      {500, "internal failure", "", false, "HTTP 500"},
      {502, "", "", false, "HTTP 502"},
      {400, R"({"error":"bad_request"})", "bad_request", false, "bad_request (HTTP 400)"},
      {400, R"({"code":"c1","error":"e1"})", "c1", false, "c1 (HTTP 400)"},
      {400, R"({"code":"","error":"e1"})", "e1", false, "e1 (HTTP 400)"},
      {400, R"({"CODE":"upper"})", "upper", false, "upper (HTTP 400)"},
      {422, R"({"code":5,"error":"e1"})", "", false, "HTTP 422"},
      {400, R"({"code":"c","meta":"text"})", "", false, "HTTP 400"},
      {403, R"(["forbidden"])", "", false, "HTTP 403"},
      {404, R"({"code":"not_found","meta":{"id":"s1"}})", "not_found", true,
       "not_found (HTTP 404)"},
  };
  for (const auto& c : cases) {
    const Error e = parseError(c.status, c.body);
    EXPECT_EQ(e.Status, c.status) << c.body;
    EXPECT_EQ(e.Code, c.code) << c.body;
    EXPECT_EQ(e.Meta.has_value(), c.hasMeta) << c.body;
    EXPECT_EQ(e.message(), c.message) << c.body;
  }
  const Error withMeta = parseError(404, R"({"code":"not_found","meta":{"id":"s1","n":2}})");
  ASSERT_TRUE(withMeta.Meta);
  EXPECT_EQ(withMeta.Meta->at("id"), json::Value("s1"));
  EXPECT_EQ(withMeta.Meta->at("n"), json::Value(2));
}

TEST_F(ClientTest, ErrorStatusBecomesApiErrorWithoutDecoding) {
  svc.on("GET", "/e", Reply{500, "<html>boom</html>", "text/html"});
  ValueTarget out;
  auto r = client.get(ctx, "/e", {}, out.target());
  EXPECT_EQ(apiError(r).Status, 500);
  EXPECT_EQ(r.error().message(), "HTTP 500");
  EXPECT_EQ(out.calls, 0);
}

TEST_F(ClientTest, StatusesBelow400SucceedAndDecodeNonEmptyBodies) {
  struct Case {
    const char* path;
    Reply reply;
    bool decoded;
  };
  const std::vector<Case> cases = {
      {"/empty", Reply{200, ""}, false},
      {"/nocontent", Reply{204, ""}, false},
      {"/found", Reply{302, R"({"a":1})"}, true},  // no Location: nothing to follow
      {"/created", Reply{201, R"([1,2])"}, true},
  };
  for (const auto& c : cases) {
    svc.on("GET", c.path, c.reply);
    ValueTarget out;
    auto r = client.get(ctx, c.path, {}, out.target());
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message();
    EXPECT_EQ((*r)->view(), c.reply.body) << c.path;
    EXPECT_EQ(out.calls, c.decoded ? 1 : 0) << c.path;
    if (!c.decoded) {
      EXPECT_EQ(out.value, json::Value("untouched")) << c.path;
    }
  }
}

TEST_F(ClientTest, LargeCompressedBodyArrivesAsSent) {
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) body += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  body += "]";
  svc.on("GET", "/big", Reply{200, body});
  auto r = client.get(ctx, "/big", {}, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->view(), body);
}

// A long list is read while it arrives in many pieces: every element is seen
// in order, an element that does not decode fails the call after the ones
// before it were seen, and an empty body is an absent list.
TEST_F(ClientTest, ListReadWhileItArrives) {
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) {
    body += (i ? "," : "") + std::string(R"({"id":"r)") + std::to_string(i) +
            R"(","name":"n \"q\" )" + std::to_string(i) + R"(","captures":[{"id":"c"}]})";
  }
  const std::string good = body + "]";
  const std::string bad = body + R"(,{"id":"last","score":"high"}])";
  svc.on("GET", "/request/", std::vector<Reply>{{200, good}, {200, bad}, {200, ""}});

  for (const bool failing : {false, true}) {
    std::vector<std::string> ids;
    bool namesRight = true;
    auto st = client.EachRequest(ctx, "p1", [&](const Request& r) {
      namesRight = namesRight && r.Name == "n \"q\" " + std::string(r.ID).substr(1);
      ids.emplace_back(r.ID);
    });
    EXPECT_EQ(st.ok(), !failing) << (st.ok() ? "" : st.error().message());
    if (failing) {
      EXPECT_THAT(st.error().message(), StartsWith("decode response: json: "));
    }
    ASSERT_EQ(ids.size(), 20000u);
    EXPECT_EQ(ids.front(), "r0");
    EXPECT_EQ(ids.back(), "r19999");
    EXPECT_TRUE(namesRight);
  }
  int seen = 0;
  EXPECT_TRUE(client.EachRequest(ctx, "p1", [&](const Request&) { ++seen; }).ok());
  EXPECT_EQ(seen, 0);
}

TEST_F(ClientTest, UndecodableBodyIsWrapped) {
  svc.on("GET", "/bad", Reply{200, "{not json"});
  ValueTarget out;
  auto r = client.get(ctx, "/bad", {}, out.target());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message(), StartsWith("decode response: json"));
  EXPECT_EQ(r.error().kind(), errors::Kind::Wrapped);
  EXPECT_EQ(findApiError(r.error()), nullptr);
}

TEST_F(ClientTest, FollowsRedirects) {
  svc.on("GET", "/old", Reply{302, "", "", {{"Location", "/new"}}});
  svc.on("GET", "/new", Reply{200, R"({"moved":true})"});
  auto r = client.get(ctx, "/old", {}, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->view(), R"({"moved":true})");
}

TEST(ClientTransport, RefusedConnectionIsUrlErrorWithErrno) {
  RefusingPort port;
  cancel::Context ctx;
  Client client;
  client.BaseURL = "http://127.0.0.1:" + std::to_string(port.port());
  auto r = client.post(ctx, "/capture/", "{}", nullptr);
  ASSERT_FALSE(r.ok());
  const auto url = client.BaseURL + "/capture/";
  EXPECT_THAT(r.error().message(), StartsWith("Post \"" + url + "\": "));
  ASSERT_EQ(r.error().kind(), errors::Kind::Url);
  const auto* detail = dynamic_cast<const errors::UrlDetail*>(r.error().detail());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->Op, "Post");
  const errors::Error* os = errors::find(r.error(), errors::Kind::Os);
  ASSERT_NE(os, nullptr) << r.error().message();
  EXPECT_EQ(os->osErrno(), ECONNREFUSED);
}

TEST(ClientTransport, PasswordInUrlIsMasked) {
  RefusingPort port;
  cancel::Context ctx;
  Client client;
  client.BaseURL = "http://me:s3cret@127.0.0.1:" + std::to_string(port.port()) + "/v1";
  auto r = client.get(ctx, "/user", {}, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(
      r.error().message(),
      StartsWith("Get \"http://me:***@127.0.0.1:" + std::to_string(port.port()) + "/v1/user\": "));
  EXPECT_THAT(r.error().message(), ::testing::Not(HasSubstr("s3cret")));
}

TEST(ClientTransport, UnparsableUrlFailsWithParseOperation) {
  cancel::Context ctx;
  for (const std::string base : {"http://[::1", "not a url", ""}) {
    Client client;
    client.BaseURL = base;
    auto r = client.get(ctx, "/user", {}, nullptr);
    ASSERT_FALSE(r.ok()) << base;
    EXPECT_EQ(r.error().kind(), errors::Kind::Url) << base;
    EXPECT_THAT(r.error().message(), StartsWith("parse \"" + base + "/user\": ")) << base;
  }
}

TEST(ClientTransport, UnsupportedSchemeIsASendFailure) {
  cancel::Context ctx;
  Client client;
  client.BaseURL = "ftp://127.0.0.1:1";
  auto r = client.get(ctx, "/user", {}, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), errors::Kind::Url);
  EXPECT_THAT(r.error().message(), StartsWith("Get \"ftp://127.0.0.1:1/user\": "));
}

TEST_F(ClientTest, CancellationAbortsATransferInFlight) {
  const auto delay = std::chrono::seconds(20);
  svc.on("GET", "/slow", Reply{200, "{}", "application/json", {}, delay});
  const auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    // Cancel once the request has reached the service (bounded wait).
    for (int i = 0; i < 5000 && svc.callCount("GET", "/slow") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ctx.cancel();
  });
  auto r = client.get(ctx, "/slow", {}, nullptr);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), errors::Kind::Url);
  EXPECT_TRUE(errors::is(r.error(), cancel::ErrCancelled)) << r.error().message();
  // Not a speed claim: only that the call did not sit out the service's delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, delay);
}

TEST_F(ClientTest, CancelledContextSendsNothing) {
  ctx.cancel();
  auto r = client.get(ctx, "/user", {}, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(errors::is(r.error(), cancel::ErrCancelled));
  EXPECT_TRUE(svc.requests().empty());
}

TEST(PathSegment, EscapesEverythingThatCouldLeaveTheSegment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"spec_01-AbZ", "spec_01-AbZ"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"../user", "..%2Fuser"},
      {"a b", "a%20b"},
      {"\xC3\xA9", "%C3%A9"},
      {"!$&'()*+,;=:@~", "!$&'()*+,;=:@~"},
      {"", ""},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(pathSegment(id), want) << id;
}

}  // namespace
}  // namespace sorvo::api
