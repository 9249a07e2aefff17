// The test service itself, driven through the API client: other layers'
// tests rely on its bookkeeping.
#include "support/http_service.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/client.hpp"

namespace sorvo::support {
namespace {

// The recorded target keeps its query string, so "/nowhere?x=1" is compared whole.
TEST(HttpService, UnknownRoutesAnswer404AndAreRecorded) {
  HttpService svc;
  cancel::Context ctx;
  api::Client client;
  client.BaseURL = svc.baseUrl();
  auto r = client.post(ctx, "/nowhere?x=1", R"({"a":1})", nullptr);
  ASSERT_FALSE(r.ok());
  const api::Error* e = api::findApiError(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Status, 404);
  const auto got = svc.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target(), "/nowhere?x=1");
  EXPECT_EQ(got[0].body, R"({"a":1})");
  // rfind with start position 0 can match only at index 0, so a result of 0 would mean that the
  // header name begins with the prefix.
  for (const auto& [name, value] : got[0].headers) {
    EXPECT_NE(name.rfind("REMOTE_", 0), 0u) << name;
    EXPECT_NE(name.rfind("LOCAL_", 0), 0u) << name;
  }
}

TEST(HttpService, RepliesInOrderThenRepeatsTheLast) {
  HttpService svc;
  cancel::Context ctx;
  api::Client client;
  client.BaseURL = svc.baseUrl();
  svc.on("GET", "/n", std::vector<Reply>{{200, "1"}, {200, "2"}});
  std::string seen;
  for (int i = 0; i < 3; ++i) seen += client.get(ctx, "/n", {}, nullptr).value()->view();
  EXPECT_EQ(seen, "122");
  EXPECT_EQ(svc.callCount("GET", "/n"), 3u);
}

TEST(HttpService, ReportsRoutesNeverCalled) {
  // The service lives in a block inside the macro's statement, so its destruction, and the failure
  // expected by then, falls within what the macro watches.
  EXPECT_NONFATAL_FAILURE(
      {
        HttpService svc;
        svc.on("GET", "/user", Reply{});
      },
      "GET /user was never called");
}

TEST(HttpService, ShutdownCutsADelayedReplyShort) {
  // The client gives up via its cancelled context while the reply is held
  // back; the service's destructor must not then sit out the delay.
  const auto delay = std::chrono::seconds(30);
  // Taken before the service exists and compared after its scope has closed, so the time spent in
  // the destructor counts too.
  const auto start = std::chrono::steady_clock::now();
  {
    HttpService svc;
    svc.on("GET", "/slow", Reply{200, "", "", {}, delay});
    cancel::Context ctx;
    api::Client client;
    client.BaseURL = svc.baseUrl();
    // Cancels once the service has recorded the call, or after 5000 waits of 2 ms (about 10 s) in
    // case it never does, still well under the 30 s delay.
    std::thread canceller([&] {
      for (int i = 0; i < 5000 && svc.callCount("GET", "/slow") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ctx.cancel();
    });
    EXPECT_FALSE(client.get(ctx, "/slow", {}, nullptr).ok());
    // The thread holds references to svc and ctx, so it must end before they do; destroying a
    // joinable std::thread would terminate the process.
    canceller.join();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, delay);
}

}  // namespace
}  // namespace sorvo::support
