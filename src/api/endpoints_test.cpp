/*
 * Runs the API client's operations against a local HTTP service and checks both what goes over the
 * wire and what comes back. One table describes each operation's call, expected request and canned
 * reply; two tests walk that table, one for the plain exchange and one for the answer to a 401.
 * The rawOf overloads reduce the differing result types to one string, so a single loop can judge
 * them all. The remaining tests register their own replies to cover empty bodies, wrong shapes,
 * identifier escaping and the device-flow codes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "api/client.hpp"
#include "api/device_errors.hpp"
#include "support/http_service.hpp"

namespace sorvo::api {
namespace {

using support::HttpService;
using support::Reply;

// The raw bytes of an operation's result ("" for those that return none).
template <class T>
errors::Result<std::string> rawOf(const errors::Result<T>& r) {
  if (!r.ok()) return r.error();
  // Chosen at compile time: a result type without a `raw` member takes the other branch and yields
  // "", which the table marks with returnsRaw=false.
  if constexpr (requires { r->raw; }) {
    // Copied, because `raw` is a view into the document that the result owns, and the result is a
    // temporary that ends with the call.
    return std::string(r->raw);
  } else {
    return std::string();
  }
}

// Lets operations that return only a status share the table's `call` signature; success becomes
// "".
errors::Result<std::string> rawOf(const errors::Status& s) {
  if (!s.ok()) return s.error();
  return std::string();
}

// One operation with the request it must send and the reply it gets. The fields are filled by
// position in endpointCases(), so a new field or another order has to be carried through every
// row.
struct EndpointCase {
  const char* name;
  std::function<errors::Result<std::string>(Client&, const cancel::Context&)> call;
  const char* method;
  std::string path;   // raw, as it must arrive
  std::string query;  // "" with hasQuery=false: no "?" at all
  bool hasQuery;
  // nullopt means that no body is sent, and then no Content-Type header may arrive either.
  std::optional<std::string> body;
  // Whether a 401 leads to one token refresh and a second attempt. False for the four /auth
  // operations, true for the others.
  bool retry;
  std::string reply;  // a body of the shape the operation decodes
  bool returnsRaw;
};

// The rows outlive this function, so the lambdas capture `answers`, `bare` and `full` by value; a
// reference would dangle once the table is returned.
std::vector<EndpointCase> endpointCases() {
  List<Answer> answers = std::vector<Answer>{
      Answer{"sp1", std::vector<Selection>{Selection{"Fast <path>", false}, Selection{"x", true}}}};
  CaptureInput bare{"p1", "it & breaks", "", std::nullopt};
  CaptureInput full{"p1", "d", "o1", std::vector<TextView>{"a", "b"}};
  const std::string spec = R"({"id":"s1","title":"T"})";
  const std::string request = R"({"id":"r1","score":2.5})";
  // Some rows pin down edge cases. An empty workspace id drops the query altogether, while an
  // empty project id still sends "project_id=". The space in "w 1" arrives as "+". Logout and
  // IndexSource get replies that are not JSON and must succeed all the same, so their bodies may
  // not be parsed.
  return {
      {"DeviceCode", [](Client& c, auto& ctx) { return rawOf(c.DeviceCode(ctx)); }, "POST",
       "/auth/device/code", "", false, std::nullopt, false, R"({"device_code":"d"})", true},
      {"DeviceToken", [](Client& c, auto& ctx) { return rawOf(c.DeviceToken(ctx, "dc\"1")); },
       "POST", "/auth/device/token", "", false, R"({"device_code":"dc\"1"})", false,
       R"({"access_token":"a"})", true},
      {"RefreshToken", [](Client& c, auto& ctx) { return rawOf(c.RefreshToken(ctx, "rt")); },
       "POST", "/auth/refresh-token", "", false, R"({"refresh_token":"rt"})", false,
       R"({"access_token":"a","refresh_token":"b","expires_in":3600})", true},
      {"Logout", [](Client& c, auto& ctx) { return rawOf(c.Logout(ctx, "rt")); }, "POST",
       "/auth/logout", "", false, R"({"refresh_token":"rt"})", false, "not json at all", false},
      {"CurrentUser", [](Client& c, auto& ctx) { return rawOf(c.CurrentUser(ctx)); }, "GET",
       "/user", "", false, std::nullopt, true, R"({"id":"u1","email":"a@b"})", true},
      {"ListWorkspaces", [](Client& c, auto& ctx) { return rawOf(c.ListWorkspaces(ctx)); }, "GET",
       "/workspace", "", false, std::nullopt, true, R"([{"id":"w1","projects":[]}])", true},
      {"ListProjects all", [](Client& c, auto& ctx) { return rawOf(c.ListProjects(ctx, "")); },
       "GET", "/project", "", false, std::nullopt, true, R"([{"id":"p1"}])", true},
      {"ListProjects of one",
       [](Client& c, auto& ctx) { return rawOf(c.ListProjects(ctx, "w 1")); }, "GET", "/project",
       "workspace_id=w+1", true, std::nullopt, true, "[]", true},
      {"ListSpecs", [](Client& c, auto& ctx) { return rawOf(c.ListSpecs(ctx, "")); }, "GET",
       "/spec/", "project_id=", true, std::nullopt, true, "[" + spec + "]", true},
      {"GetSpec", [](Client& c, auto& ctx) { return rawOf(c.GetSpec(ctx, "s1")); }, "GET",
       "/spec/s1", "", false, std::nullopt, true, spec, true},
      {"LockSpec", [](Client& c, auto& ctx) { return rawOf(c.LockSpec(ctx, "s1")); }, "PATCH",
       "/spec/s1", "", false, R"({"locked":true})", true, spec, true},
      {"ListRequests", [](Client& c, auto& ctx) { return rawOf(c.ListRequests(ctx, "p1")); }, "GET",
       "/request/", "project_id=p1", true, std::nullopt, true, "[" + request + "]", true},
      {"EachRequest",
       [](Client& c, auto& ctx) { return rawOf(c.EachRequest(ctx, "p1", [](const Request&) {})); },
       "GET", "/request/", "project_id=p1", true, std::nullopt, true, "[" + request + "]", false},
      {"GetRequest", [](Client& c, auto& ctx) { return rawOf(c.GetRequest(ctx, "r1")); }, "GET",
       "/request/r1", "", false, std::nullopt, true, request, true},
      {"RegenerateRequest",
       [](Client& c, auto& ctx) { return rawOf(c.RegenerateRequest(ctx, "r1", "")); }, "POST",
       "/request/r1/regenerate", "", false, R"({"expectation":""})", true, request, true},
      {"DraftRequest",
       [answers](Client& c, auto& ctx) { return rawOf(c.DraftRequest(ctx, "r1", answers)); },
       "POST", "/request/r1/draft", "", false,
       R"({"answers":[{"solution_path_id":"sp1","selections":[{"label":"Fast \u003cpath\u003e","custom":false},{"label":"x","custom":true}]}]})",
       true, request, true},
      {"CreateCapture bare",
       [bare](Client& c, auto& ctx) { return rawOf(c.CreateCapture(ctx, bare)); }, "POST",
       "/capture/", "", false, R"({"project_id":"p1","description":"it \u0026 breaks"})", true,
       R"({"id":"c1"})", true},
      {"CreateCapture full",
       [full](Client& c, auto& ctx) { return rawOf(c.CreateCapture(ctx, full)); }, "POST",
       "/capture/", "", false,
       R"({"project_id":"p1","description":"d","origin_id":"o1","tags":["a","b"]})", true,
       R"({"id":"c1"})", true},
      {"ListSources", [](Client& c, auto& ctx) { return rawOf(c.ListSources(ctx, "p1")); }, "GET",
       "/source", "project_id=p1", true, std::nullopt, true, R"([{"id":"src1"}])", true},
      {"IndexSource", [](Client& c, auto& ctx) { return rawOf(c.IndexSource(ctx, "src1")); },
       "POST", "/source/src1/index", "", false, std::nullopt, true, "{not json", false},
  };
}

TEST(Endpoints, EachSendsItsRequestAndDecodesItsRecord) {
  for (const auto& c : endpointCases()) {
    SCOPED_TRACE(c.name);
    // A new service for each row, so that requests() below holds this row's traffic alone.
    HttpService svc;
    cancel::Context ctx;
    Client client;
    // The extra slash must not double up: "/user" has to arrive as "/user", not "//user".
    client.BaseURL = svc.baseUrl() + "/";
    client.Token = "tok";

    svc.on(c.method, c.path, Reply{200, c.reply});
    auto raw = c.call(client, ctx);
    ASSERT_TRUE(raw.ok()) << raw.error().message();
    EXPECT_EQ(*raw, c.returnsRaw ? c.reply : "");

    const auto got = svc.requests();
    // Exactly one request: a success may not cause a retry or a refresh.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, c.method);
    EXPECT_EQ(got[0].path, c.path);
    EXPECT_EQ(got[0].hasQuery, c.hasQuery);
    EXPECT_EQ(got[0].query, c.query);
    // An absent body and an empty one look alike here; the Content-Type check on the next line
    // tells them apart.
    EXPECT_EQ(got[0].body, c.body.value_or(""));
    EXPECT_EQ(got[0].header("Content-Type").has_value(), c.body.has_value());
    EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");
  }
}

TEST(Endpoints, OnlyResourceOperationsRefreshAfter401) {
  for (const auto& c : endpointCases()) {
    SCOPED_TRACE(c.name);
    HttpService svc;
    cancel::Context ctx;
    Client client;
    client.BaseURL = svc.baseUrl();
    client.Token = "expired";
    int refreshes = 0;
    client.Refresh = [&](api::Client&, const cancel::Context&) -> errors::Result<std::string> {
      ++refreshes;
      return std::string("fresh");
    };

    // The first attempt gets 401, the second 200. With retry=true the call refreshes once and
    // succeeds; with retry=false it stops at the 401 and the second reply stays unused.
    svc.on(c.method, c.path, std::vector<Reply>{{401, ""}, {200, c.reply}});
    auto raw = c.call(client, ctx);
    EXPECT_EQ(refreshes, c.retry ? 1 : 0);
    EXPECT_EQ(raw.ok(), c.retry);
    if (!c.retry) {
      // Searches the whole error chain, so the API error is found even when it is wrapped; null
      // would mean the failure was of another kind.
      const Error* e = findApiError(raw.error());
      ASSERT_NE(e, nullptr) << raw.error().message();
      EXPECT_EQ(e->Status, 401);
    }
  }
}

TEST(Endpoints, DecodedRecordsAndEmptyBodies) {
  HttpService svc;
  cancel::Context ctx;
  Client client;
  client.BaseURL = svc.baseUrl();
  svc.on("GET", "/spec/s1", Reply{200, R"({"id":"s1","title":"Roadmap","locked":true})"});
  svc.on("GET", "/workspace", Reply{200, ""});
  svc.on("POST", "/auth/device/token", Reply{200, ""});

  auto spec = client.GetSpec(ctx, "s1");
  ASSERT_TRUE(spec.ok()) << spec.error().message();
  EXPECT_EQ(spec->value.Title, "Roadmap");
  EXPECT_TRUE(spec->value.Locked);

  auto workspaces = client.ListWorkspaces(ctx);
  ASSERT_TRUE(workspaces.ok()) << workspaces.error().message();
  // An empty body leaves the list absent, which is distinct from the present but empty list of
  // "[]".
  EXPECT_FALSE(workspaces->value.has_value());
  EXPECT_EQ(workspaces->raw, "");

  auto tokens = client.DeviceToken(ctx, "dc");
  ASSERT_TRUE(tokens.ok()) << tokens.error().message();
  // For a record, an empty body is no failure either: its fields keep their empty defaults.
  EXPECT_EQ(tokens->value.AccessToken, "");
  EXPECT_EQ(tokens->value.RefreshToken, "");
}

TEST(Endpoints, WrongShapeFailsToDecode) {
  HttpService svc;
  cancel::Context ctx;
  Client client;
  client.BaseURL = svc.baseUrl();
  // `reach` comes as a string, which the record does not accept; the whole call must fail rather
  // than return a record with that field skipped.
  svc.on("GET", "/request/r1", Reply{200, R"({"id":"r1","reach":"high"})"});
  auto r = client.GetRequest(ctx, "r1");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message(), ::testing::StartsWith("decode response: "));
}

TEST(Endpoints, IdentifiersCannotLeaveTheirPathSegment) {
  HttpService svc;
  cancel::Context ctx;
  Client client;
  client.BaseURL = svc.baseUrl();
  // Escaping the slash is enough to keep "../user" in one segment, so its dots stay. A lone ".."
  // is a dot segment by itself and needs its dots escaped too. Unescaped, "?" would start a query
  // and "#" a fragment, cutting "/index" off the path.
  svc.on("GET", "/spec/..%2Fuser", Reply{200, "{}"});
  svc.on("GET", "/spec/%2E%2E", Reply{200, "{}"});
  svc.on("POST", "/source/a%3Fb%23c/index", Reply{204, ""});
  EXPECT_TRUE(client.GetSpec(ctx, "../user").ok());
  EXPECT_TRUE(client.GetSpec(ctx, "..").ok());
  EXPECT_TRUE(client.IndexSource(ctx, "a?b#c").ok());
  for (const auto& r : svc.requests()) EXPECT_FALSE(r.hasQuery) << r.target();
}

TEST(Endpoints, DeviceTokenMapsTheFlowCodesWhateverTheStatus) {
  struct Case {
    int status;
    std::string body;
    const errors::Error* sentinel;  // null: the API error comes back unchanged
  };
  // The code may stand under "code" or "error", in either letter case, and an empty "code" falls
  // through to "error". The status plays no part: even 500 with slow_down maps to its sentinel. An
  // unknown code, or a body that is not JSON, stays an API error with its status.
  const std::vector<Case> cases = {
      {400, R"({"code":"authorization_pending"})", &ErrAuthorizationPending},
      {428, R"({"error":"authorization_pending"})", &ErrAuthorizationPending},
      {400, R"({"code":"SLOW_DOWN"})", &ErrSlowDown},
      {500, R"({"code":"slow_down"})", &ErrSlowDown},
      {401, R"({"code":"","error":"Expired_Token"})", &ErrDeviceCodeExpired},
      {400, R"({"code":"access_denied"})", nullptr},
      {502, "bad gateway", nullptr},
  };
  HttpService svc;
  cancel::Context ctx;
  Client client;
  client.BaseURL = svc.baseUrl();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The service is shared by all cases, so each pass sets the route's reply anew before calling.
    svc.on("POST", "/auth/device/token", Reply{c.status, c.body});
    auto r = client.DeviceToken(ctx, "dc");
    ASSERT_FALSE(r.ok());
    if (c.sentinel) {
      EXPECT_TRUE(errors::is(r.error(), *c.sentinel)) << r.error().message();
    } else {
      const Error* e = findApiError(r.error());
      ASSERT_NE(e, nullptr) << r.error().message();
      EXPECT_EQ(e->Status, c.status);
    }
  }
}

}  // namespace
}  // namespace sorvo::api
