// The built sorvo through the proxies users have, in front of the sandbox
// served over https by nginx with a CA of the test's own: squid as a
// forward proxy (CONNECT for https, plain forwarding for http) with basic
// credentials, refusing, and on a TLS port; mitmdump intercepting TLS with
// its own CA and speaking HTTP/2. Sign-in, status and a token refresh go
// through the proxy; its refusals are reported as the proxy's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/proxies.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

using namespace std::chrono_literals;
using support::Vars;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

#define EXPECT_RUN(result, code) \
  EXPECT_EQ((result).status, code) << "stdout:\n" << (result).out << "stderr:\n" << (result).err

const char* const kUser = "robin";
const char* const kPassword = "s3cret-pass";
const char* const kAccessLabel = "Password for 'access_token' on 'sorvo-cli'";

class Proxy : public support::KeyringSuite {
 protected:
  void SetUp() override {
    KeyringSuite::SetUp();
    if (HasFatalFailure()) return;
    m_ca = std::make_unique<support::TestCa>(m_dir.path().string());
    ASSERT_EQ(m_ca->error(), "");
  }

  // A signed-out user of `apiBase` with the keyring, and `extra` (proxy
  // and CA variables) on top.
  Vars environment(const std::string& apiBase, const Vars& extra) const {
    Vars vars = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", m_dir.path().string()},
        {"SORVO_CONFIG", (m_dir.path() / "config.toml").string()},
        {"SORVO_API_BASE", apiBase},
        {"SORVO_PROJECT", "prj_field"},
        {"TZ", "UTC"},
    };
    for (const auto& [k, v] : support::variablesOf(s_keyring->environment())) vars[k] = v;
    for (const auto& [k, v] : extra) vars[k] = v;
    return vars;
  }

  support::ProcessResult sorvo(const std::string& apiBase, const Vars& extra,
                               std::vector<std::string> args) const {
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = environment(apiBase, extra),
                                .cwd = m_dir.path().string()});
  }

  // Signs in (the sandbox approves at the first poll) and checks the status.
  void signInAndLookAround(const std::string& apiBase, const Vars& extra) const {
    auto r = sorvo(apiBase, extra, {"auth", "login"});
    EXPECT_RUN(r, 0);
    EXPECT_THAT(r.out, HasSubstr("Logged in.\n"));
    r = sorvo(apiBase, extra, {"auth", "status"});
    EXPECT_RUN(r, 0);
    EXPECT_THAT(r.out, StartsWith("Logged in as Robin Ashby (robin@larkspur.example)\n"));
  }

  std::string storedAccessToken() const {
    auto items = s_keyring->items();
    EXPECT_TRUE(items.ok()) << items.error().message();
    if (items.ok()) {
      for (const auto& item : *items) {
        if (item.label == kAccessLabel) return item.secret;
      }
    }
    return "";
  }

  support::TestDirectory m_dir{"sorvo-proxy"};
  std::unique_ptr<support::TestCa> m_ca;
};

const std::vector<std::string> kQuickSignIn = {"--auto-approve", "--poll-interval", "1"};

TEST_F(Proxy, HttpsThroughConnectWithCredentialsSignsInAndRefreshes) {
  support::SandboxBehindTls service(*m_ca,
                                    {"--auto-approve", "--poll-interval", "1", "--token-ttl", "2"});
  ASSERT_EQ(service.error(), "");
  support::Squid squid({.credentials = {{kUser, kPassword}}});
  ASSERT_EQ(squid.error(), "");
  const Vars extra = {{"https_proxy", squid.url(kUser, kPassword)},
                      {"SSL_CERT_FILE", m_ca->caFile()}};

  signInAndLookAround(service.httpsUrl(), extra);
  const std::string first = storedAccessToken();
  ASSERT_FALSE(first.empty());
  // The access token lives two seconds: the next command gets a 401,
  // refreshes through the proxy and goes on.
  std::this_thread::sleep_for(2500ms);
  const auto r = sorvo(service.httpsUrl(), extra, {"request", "list", "--quiet"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, StartsWith("req_timesheet_dst\n"));
  EXPECT_NE(storedAccessToken(), first);

  const std::string log = squid.accessLog();
  EXPECT_THAT(log, MatchesRegex("(.|\n)* TCP_TUNNEL/200 [0-9]+ CONNECT 127\\.0\\.0\\.1:[0-9]+ " +
                                std::string(kUser) + " (.|\n)*"));
  EXPECT_THAT(service.accessLog(), HasSubstr("POST /auth/refresh-token 200"));
}

TEST_F(Proxy, HttpIsForwardedWithCredentials) {
  support::SandboxBehindTls service(*m_ca, kQuickSignIn);
  ASSERT_EQ(service.error(), "");
  support::Squid squid({.credentials = {{kUser, kPassword}}});
  ASSERT_EQ(squid.error(), "");
  signInAndLookAround(service.httpUrl(), {{"http_proxy", squid.url(kUser, kPassword)}});
  EXPECT_THAT(squid.accessLog(),
              HasSubstr(" GET " + service.httpUrl() + "/user " + std::string(kUser) + " "));
}

// The proxy's own answers are its refusals, never the service's: status 3.
TEST_F(Proxy, ItsRefusalsAreReportedAsTheProxys) {
  support::SandboxBehindTls service(*m_ca, {});
  ASSERT_EQ(service.error(), "");
  support::Squid wantsCredentials({.credentials = {{kUser, kPassword}}});
  ASSERT_EQ(wantsCredentials.error(), "");
  support::Squid refusing({.refuseAll = true});
  ASSERT_EQ(refusing.error(), "");
  struct Case {
    const char* name;
    std::string apiBase;
    Vars extra;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no credentials over https",
       service.httpsUrl(),
       {{"https_proxy", wantsCredentials.url()}, {"SSL_CERT_FILE", m_ca->caFile()}},
       "sorvo: Get \"" + service.httpsUrl() + "/user\": CONNECT tunnel failed, response 407\n"},
      {"no credentials over http",
       service.httpUrl(),
       {{"http_proxy", wantsCredentials.url()}},
       "sorvo: Get \"" + service.httpUrl() + "/user\": proxy refused the request, response 407\n"},
      {"wrong credentials over http",
       service.httpUrl(),
       {{"http_proxy", wantsCredentials.url(kUser, "wrong")}},
       "sorvo: Get \"" + service.httpUrl() + "/user\": proxy refused the request, response 407\n"},
      {"access denied over https",
       service.httpsUrl(),
       {{"https_proxy", refusing.url()}, {"SSL_CERT_FILE", m_ca->caFile()}},
       "sorvo: Get \"" + service.httpsUrl() + "/user\": CONNECT tunnel failed, response 403\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vars extra = c.extra;
    extra["SORVO_TOKEN"] = "tok";
    const auto r = sorvo(c.apiBase, extra, {"auth", "status"});
    EXPECT_RUN(r, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// libcurl quotes a proxy's URL whole in a failure and in its notes; the
// password is not shown in either, whether the URL has a scheme or not.
TEST_F(Proxy, ItsPasswordIsNotShownInFailuresOrTheTrace) {
  const std::string apiBase = "http://127.0.0.1:1";
  const std::string get = "sorvo: Get \"" + apiBase + "/user\": ";
  struct Case {
    const char* name;
    std::string proxy;
    std::string lastLine;
  };
  const std::vector<Case> cases = {
      {"a scheme libcurl does not know",
       "socks9://robin:" + std::string(kPassword) + "@127.0.0.1:1",
       get + "unsupported proxy scheme for 'socks9://robin:***@127.0.0.1:1'\n"},
      {"no scheme", "robin:" + std::string(kPassword) + "@127.0.0.1:1",
       get + "connect: connection refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* debug : {"", "1"}) {
      const auto r =
          sorvo(apiBase, {{"http_proxy", c.proxy}, {"SORVO_TOKEN", "tok"}, {"SORVO_DEBUG", debug}},
                {"auth", "status"});
      EXPECT_RUN(r, 3);
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, ::testing::EndsWith(c.lastLine));
      EXPECT_THAT(r.err, ::testing::Not(HasSubstr(kPassword)));
      if (*debug != '\0') {
        EXPECT_THAT(r.err, HasSubstr("robin:***@127.0.0.1:1'"));
      }
    }
  }
}

// An https proxy with a certificate of a private CA is trusted through the
// same variables as the service; a proxy it cannot verify is named.
TEST_F(Proxy, AnHttpsProxyIsTrustedThroughTheCertificateVariables) {
  support::SandboxBehindTls service(*m_ca, kQuickSignIn);
  ASSERT_EQ(service.error(), "");
  auto cert = m_ca->issue("squid");
  ASSERT_TRUE(cert.ok()) << cert.error().message();
  support::Squid squid({.credentials = {{kUser, kPassword}}, .tls = *cert});
  ASSERT_EQ(squid.error(), "");
  {
    SCOPED_TRACE("SSL_CERT_FILE");
    signInAndLookAround(service.httpsUrl(), {{"https_proxy", squid.url(kUser, kPassword)},
                                             {"SSL_CERT_FILE", m_ca->caFile()}});
  }
  {
    SCOPED_TRACE("SSL_CERT_DIR, for an http service");
    const auto r =
        sorvo(service.httpUrl(),
              {{"http_proxy", squid.url(kUser, kPassword)}, {"SSL_CERT_DIR", m_ca->hashedDir()}},
              {"auth", "status"});
    EXPECT_RUN(r, 0);
  }

  // TLS failures: the proxy's are named as the proxy's, the service's are
  // not. The proxy `untrusted` has a certificate of another CA.
  support::TestDirectory otherDir{"sorvo-proxy-ca"};
  support::TestCa other(otherDir.path().string());
  ASSERT_EQ(other.error(), "");
  auto otherCert = other.issue("squid");
  ASSERT_TRUE(otherCert.ok()) << otherCert.error().message();
  support::Squid untrusted({.tls = *otherCert});
  ASSERT_EQ(untrusted.error(), "");
  support::Squid plain;
  ASSERT_EQ(plain.error(), "");
  const std::string get = "sorvo: Get \"" + service.httpsUrl() + "/user\": ";
  const std::string unknownIssuer =
      "SSL certificate problem: unable to get local issuer certificate";
  // The password in a proxy's URL is not shown.
  const std::string untrustedShown =
      "https://" + std::string(kUser) + ":***@" + untrusted.url().substr(8);
  const std::string plainAsTls = "https://" + plain.url().substr(7);
  struct Case {
    const char* name;
    Vars extra;
    std::string err;  // standard error starts with it
    const char* end;  // and ends with it; null: nothing follows
  };
  const std::vector<Case> cases = {
      {"the proxy's CA is not trusted",
       {{"https_proxy", untrusted.url(kUser, kPassword)}, {"SSL_CERT_FILE", m_ca->caFile()}},
       get + "proxy \"" + untrustedShown + "\": " + unknownIssuer + "\n",
       nullptr},
      {"a proxy that speaks no TLS",
       {{"https_proxy", plainAsTls}, {"SSL_CERT_FILE", m_ca->caFile()}},
       get + "proxy \"" + plainAsTls + "\": ",
       "wrong version number\n"},
      // libcurl describes a failure inside a TLS tunnel in its own words.
      {"the service's CA is not trusted, through the tunnel",
       {{"https_proxy", untrusted.url()}, {"SSL_CERT_FILE", other.caFile()}},
       get + "openSSL SSL_connect: ",
       "\n"},
      {"the service's CA is not trusted, past the proxy",
       {{"https_proxy", untrusted.url()},
        {"no_proxy", "example.org, 127.0.0.1"},
        {"SSL_CERT_FILE", other.caFile()}},
       get + unknownIssuer + "\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vars extra = c.extra;
    extra["SORVO_TOKEN"] = "tok";
    const auto r = sorvo(service.httpsUrl(), extra, {"auth", "status"});
    EXPECT_RUN(r, 3);
    EXPECT_EQ(r.out, "");
    if (c.end == nullptr) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_THAT(r.err, StartsWith(c.err));
      EXPECT_THAT(r.err, ::testing::EndsWith(c.end));
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
  }
  EXPECT_THAT(untrusted.accessLog(), HasSubstr(" TCP_TUNNEL/200 "));
}

// mitmdump ends TLS with a certificate of its own CA and talks HTTP/2 to
// sorvo; trusting its CA is all it takes.
TEST_F(Proxy, Http2ThroughAnInterceptingProxy) {
  support::SandboxBehindTls service(*m_ca, kQuickSignIn);
  ASSERT_EQ(service.error(), "");
  support::Mitmdump mitm(m_ca->caFile());
  ASSERT_EQ(mitm.error(), "");
  const Vars extra = {{"https_proxy", mitm.url()}, {"SSL_CERT_FILE", mitm.caFile()}};
  signInAndLookAround(service.httpsUrl(), extra);
  const auto r = sorvo(service.httpsUrl(), extra, {"request", "list", "--quiet"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, StartsWith("req_timesheet_dst\n"));
  EXPECT_THAT(mitm.flowLog(), HasSubstr("GET " + service.httpsUrl() + "/user HTTP/2.0"));
  EXPECT_THAT(mitm.flowLog(),
              HasSubstr("POST " + service.httpsUrl() + "/auth/device/token HTTP/2.0"));

  // Without its CA the intercepted certificate is refused.
  const auto refused =
      sorvo(service.httpsUrl(), {{"https_proxy", mitm.url()}, {"SSL_CERT_FILE", m_ca->caFile()}},
            {"auth", "status"});
  EXPECT_RUN(refused, 3);
  EXPECT_THAT(refused.err, HasSubstr("SSL certificate problem"));
}

}  // namespace
}  // namespace sorvo
