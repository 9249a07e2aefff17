// The service's sign-in, tokens and routing, with a clock moved by hand.
#include "sandbox/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/test_support.hpp"

namespace sorvo::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::field;

// Gives each test a fresh service with short lifetimes and a clock that moves only when told to,
// so time limits can be tested to the second without waiting.
class SandboxService : public ::testing::Test {
 protected:
  // Overrides the times and the address but keeps the other settings passed in, which is how
  // AutoApprove gets its flag through.
  explicit SandboxService(Settings settings = {}) {
    settings.device.interval = 5s;
    settings.device.lifetime = 120s;
    settings.tokenTtl = 30s;
    m_service = std::make_unique<Service>(settings, m_clock.clock());
    m_service->setBaseUrl("http://127.0.0.1:4242");
  }

  // Sends no Authorization header, which suits the sign-in endpoints; calls that need a token go
  // through get() or call().
  Reply post(const std::string& path, const std::string& body = "") {
    return m_service->handle(call("POST", path, body));
  }
  Reply poll(const std::string& deviceCode) {
    return post("/auth/device/token", R"({"device_code":")" + deviceCode + "\"}");
  }
  Reply get(const std::string& path, const std::string& auth) {
    return m_service->handle(call("GET", path, "", auth));
  }

  // The service's clock reads this object through a captured pointer. It is declared first so that
  // it is destroyed after the service.
  testing::ManualClock m_clock;
  std::unique_ptr<Service> m_service;
};

TEST_F(SandboxService, DeviceCodePointsAtTheSandboxsOwnPage) {
  const Reply r = post("/auth/device/code");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(field(r, "verification_uri"), "http://127.0.0.1:4242/device");
  EXPECT_THAT(field(r, "user_code"), ::testing::MatchesRegex("[B-Z]{4}-[B-Z]{4}"));
  // The numbers are the fixture's lifetime and interval in seconds, and the text also fixes the
  // order of the two fields.
  EXPECT_NE(r.text().find(R"("expires_in":120,"interval":5)"), std::string_view::npos);
}

TEST_F(SandboxService, PollingFollowsTheDeviceGrantRules) {
  const Reply code = post("/auth/device/code");
  const std::string device = field(code, "device_code");
  const std::string user = field(code, "user_code");

  m_clock.advance(5s);
  EXPECT_EQ(field(poll(device), "error"), "authorization_pending");
  // Too soon after the last poll: slow_down, and each one widens the
  // interval by 5 s, so a poll 5 s later is still too soon; after two the
  // interval is 15 s.
  m_clock.advance(2s);
  EXPECT_EQ(field(poll(device), "error"), "slow_down");
  m_clock.advance(5s);
  EXPECT_EQ(field(poll(device), "error"), "slow_down");
  // One second short of the 15 s interval, so this poll is refused too and widens it to 20 s. The
  // wait after it is exactly 20 s, which is enough.
  m_clock.advance(14s);
  EXPECT_EQ(field(poll(device), "error"), "slow_down");
  m_clock.advance(20s);
  EXPECT_EQ(field(poll(device), "error"), "authorization_pending");

  // Typed in lower case without the dash, as people do.
  std::string typed = user.substr(0, 4) + " " + user.substr(5);
  // The cast to unsigned char matters because std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(post("/device", "user_code=" + typed + "&action=approve").status, 200);
  m_clock.advance(20s);
  const Reply tokens = poll(device);
  EXPECT_EQ(tokens.status, 200) << tokens.text();
  EXPECT_EQ(field(tokens, "access_token").rfind("sbx_at_", 0), 0u);
  EXPECT_NE(field(tokens, "refresh_token"), "");
  // The code is used up.
  m_clock.advance(20s);
  // About 86 s have passed of the 120 s lifetime, so the refusal comes from the code being used,
  // not from its age.
  EXPECT_EQ(field(poll(device), "error"), "invalid_grant");
}

TEST_F(SandboxService, ACodeEndsDeniedOrExpired) {
  {
    const Reply code = post("/auth/device/code");
    EXPECT_EQ(post("/device", "user_code=" + field(code, "user_code") + "&action=deny").status,
              200);
    // Waits out the interval; polling at once would be answered with slow_down instead of the
    // denial.
    m_clock.advance(5s);
    const Reply r = poll(field(code, "device_code"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(field(r, "error"), "access_denied");
  }
  {
    const Reply code = post("/auth/device/code");
    // One second past the 120 s lifetime. Both sides must notice: the poll reports expired_token
    // and the page answers 410.
    m_clock.advance(121s);
    EXPECT_EQ(field(poll(field(code, "device_code")), "error"), "expired_token");
    const Reply page = post("/device", "user_code=" + field(code, "user_code") + "&action=approve");
    EXPECT_EQ(page.status, 410);
    EXPECT_NE(page.text().find("Code expired"), std::string_view::npos);
  }
  EXPECT_EQ(post("/device", "user_code=ZZZZ-ZZZZ&action=approve").status, 404);
  EXPECT_EQ(field(poll("sbx_dc_nonsense"), "error"), "invalid_grant");
  EXPECT_EQ(field(post("/auth/device/token", "{}"), "error"), "invalid_request");
}

class AutoApprove : public SandboxService {
 protected:
  // The fixture's constructor then sets interval and lifetime on the same device settings, leaving
  // autoApprove alone.
  AutoApprove() : SandboxService(Settings{.device = {.autoApprove = true}}) {}
};

TEST_F(AutoApprove, TheFirstPollIsApprovedButNotOneMadeTooSoon) {
  const std::string device = field(post("/auth/device/code"), "device_code");
  // The interval counts from the moment the code is issued, so even a first poll after 1 s is too
  // soon. It widens the interval from 5 s to 10 s, hence the 10 s wait that follows.
  m_clock.advance(1s);
  EXPECT_EQ(field(poll(device), "error"), "slow_down");
  m_clock.advance(10s);
  EXPECT_EQ(poll(device).status, 200);
}

TEST_F(SandboxService, TheDevicePageEscapesWhatItEchoes) {
  // call() splits off the query and decodes it, so the markup reaches the page as raw text. The
  // checks want it escaped inside the input's value and absent in its raw form.
  const Reply page = m_service->handle(call("GET", "/device?user_code=<b>x</b>"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, kHtmlType);
  EXPECT_NE(page.text().find("value=\"&lt;b&gt;x&lt;/b&gt;\""), std::string_view::npos);
  EXPECT_EQ(page.text().find("<b>x"), std::string_view::npos);
}

TEST_F(SandboxService, ResourceCallsNeedALiveAccessToken) {
  std::string refresh;
  const std::string auth = testing::signIn(*m_service, m_clock, &refresh);
  EXPECT_EQ(get("/user", auth).status, 200);

  struct Case {
    const char* what;
    std::string auth;
    const char* code;
  };
  // Cutting 7 characters removes "Bearer ", leaving a live token under the wrong scheme. Any
  // non-empty header that doesn't yield a known token counts as invalid; only an empty one counts
  // as missing.
  const Case refused[] = {
      {"no header", "", "unauthorized"},
      {"another scheme", "Basic " + auth.substr(7), "invalid_token"},
      {"a token never issued", "Bearer sbx_at_0000", "invalid_token"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const Reply r = get("/workspace", c.auth);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(field(r, "code"), c.code);
  }

  // Exactly the token's lifetime: a token issued at second 5 with 30 s to live is already refused
  // at second 35, not first at 36.
  m_clock.advance(30s);
  const Reply expired = get("/user", auth);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(field(expired, "code"), "token_expired");

  // The refresh rotates both tokens: the new pair works, the old pair not.
  const Reply renewed = post("/auth/refresh-token", R"({"refresh_token":")" + refresh + "\"}");
  ASSERT_EQ(renewed.status, 200) << renewed.text();
  const std::string newAuth = "Bearer " + field(renewed, "access_token");
  EXPECT_NE(newAuth, auth);
  EXPECT_EQ(get("/user", newAuth).status, 200);
  // The same token gave token_expired a moment ago. The refresh removed its entry, so the store no
  // longer knows it.
  EXPECT_EQ(field(get("/user", auth), "code"), "invalid_token");
  const Reply reused = post("/auth/refresh-token", R"({"refresh_token":")" + refresh + "\"}");
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(field(reused, "code"), "invalid_refresh_token");

  // Logout ends the session of the new pair, and says nothing about a token
  // that is already gone.
  const std::string newRefresh = field(renewed, "refresh_token");
  EXPECT_EQ(post("/auth/logout", R"({"refresh_token":")" + newRefresh + "\"}").status, 204);
  EXPECT_EQ(field(get("/user", newAuth), "code"), "invalid_token");
  EXPECT_EQ(post("/auth/refresh-token", R"({"refresh_token":")" + newRefresh + "\"}").status, 401);
  EXPECT_EQ(post("/auth/logout", R"({"refresh_token":")" + newRefresh + "\"}").status, 204);
}

TEST_F(SandboxService, PathsMatchExactlyAndMethodsAreChecked) {
  // The token is needed for the 200 row; the 404 and 405 rows are decided before it would be
  // checked.
  const std::string auth = testing::signIn(*m_service, m_clock);
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* allow;
  };
  const Case cases[] = {
      {"GET", "/spec/?project_id=prj_field", 200, nullptr},
      {"GET", "/spec?project_id=prj_field", 404, nullptr},
      {"GET", "/workspace/", 404, nullptr},
      {"GET", "/request/req_barcode/extra", 404, nullptr},
      {"GET", "/nothing", 404, nullptr},
      {"DELETE", "/spec/spec_barcode", 405, "GET, PATCH"},
      {"GET", "/capture/", 405, "POST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Reply r = m_service->handle(call(c.method, c.path, "", auth));
    EXPECT_EQ(r.status, c.status);
    if (c.status == 404) {
      EXPECT_EQ(field(r, "code"), "not_found");
    }
    if (c.allow) {
      // Exactly one header is expected, so a 405 must not also carry the WWW-Authenticate of a
      // 401.
      ASSERT_EQ(r.headers.size(), 1u);
      EXPECT_EQ(r.headers[0], std::make_pair(std::string("Allow"), std::string(c.allow)));
    }
  }
}

TEST_F(SandboxService, AListIsNeverServedStaleAfterAChange) {
  const std::string auth = testing::signIn(*m_service, m_clock);
  const std::string list = "/request/?project_id=prj_dispatch";
  const Reply before = get(list, auth);
  EXPECT_EQ(get(list, auth).body, before.body);  // served from the cache
  // The capture changes the store, which must make the next GET build the list anew. The last
  // check shows that the text wasn't in the seeded data.
  const Reply capture = m_service->handle(call(
      "POST", "/capture/", R"({"project_id":"prj_dispatch","description":"Print labels"})", auth));
  ASSERT_EQ(capture.status, 201) << capture.text();
  const Reply after = get(list, auth);
  EXPECT_NE(after.text().find("Print labels"), std::string_view::npos);
  EXPECT_EQ(before.text().find("Print labels"), std::string_view::npos);
}

}  // namespace
}  // namespace sorvo::sandbox
