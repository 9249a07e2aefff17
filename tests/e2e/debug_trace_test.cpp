// SORVO_DEBUG: the trace on standard error, before the failure line, with no
// secret in it; standard output, the exit status and the untraced standard
// error stay what they are without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/http_service.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/proxies.hpp"
#include "support/sandbox.hpp"
#include "support/secret_process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::lines;
using support::Reply;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kMarker = "sorvo debug: ";

// Standard error without the trace, as `grep -v '^sorvo debug: '` leaves it.
std::string untraced(const std::string& err) {
  std::string out;
  for (const std::string& line : lines(err)) {
    if (!line.starts_with(kMarker)) out += line + "\n";
  }
  return out;
}

// Checks that `err` is a trace followed by at most the failure line.
void expectTraceThenFailure(const std::string& err, const std::string& failure) {
  const auto all = lines(err);
  ASSERT_FALSE(all.empty());
  const std::size_t traced = failure.empty() ? all.size() : all.size() - 1;
  EXPECT_GT(traced, 0u) << err;
  for (std::size_t i = 0; i < traced; ++i) EXPECT_TRUE(all[i].starts_with(kMarker)) << all[i];
  if (!failure.empty()) {
    EXPECT_EQ(all.back() + "\n", failure);
  }
  EXPECT_EQ(err.back(), '\n');
}

// One keyring for the suite (emptied before every test) and a home of each
// test's own.
class DebugTrace : public support::KeyringSuite {
 protected:
  void SetUp() override {
    KeyringSuite::SetUp();
    if (HasFatalFailure()) return;
    m_dir = std::make_unique<support::TestDirectory>("sorvo-debug-trace");
  }

  fs::path home() const { return m_dir->path(); }

  support::Vars env(const std::string& base, bool traced) const {
    support::Vars vars = support::variablesOf(s_keyring->environment());
    vars.insert({{"PATH", "/usr/bin:/bin"},
                 {"HOME", home().string()},
                 {"SORVO_CONFIG", (home() / "config.toml").string()},
                 {"SORVO_API_BASE", base},
                 {"TZ", "UTC"}});
    if (traced) vars["SORVO_DEBUG"] = "1";
    return vars;
  }

  support::ProcessResult sorvo(const std::string& base, std::vector<std::string> args, bool traced,
                               const support::Vars& extra = {}) const {
    support::Vars vars = env(base, traced);
    for (const auto& [k, v] : extra) vars[k] = v;
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = vars,
                                .cwd = home().string()});
  }

  // A whole traced session against a service whose every secret reads
  // "SECRET-...", with `extra` variables (a proxy); returns every byte the
  // runs wrote on standard error.
  std::string tracedSession(const support::Vars& extra);

  std::unique_ptr<support::TestDirectory> m_dir;
};

// A sandbox that approves every sign-in at once.
const std::vector<std::string> kApproving = {"--auto-approve", "--poll-interval", "1"};

#define EXPECT_RUN(result, code) \
  EXPECT_EQ((result).status, code) << "stdout:\n" << (result).out << "stderr:\n" << (result).err

// An API base typed without its scheme is no URL: the password in it is
// hidden by the failure line and by every trace line that names the base.
TEST_F(DebugTrace, ABaseWithoutItsSchemeShowsNoPassword) {
  const std::string base = "robin:SECRET-base@127.0.0.1:1/v1";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"auth", "status"}, {"--api-base", base, "auth", "status"}}) {
    const auto r = sorvo(base, args, true, {{"SORVO_TOKEN", "tok"}});
    EXPECT_RUN(r, 3);
    EXPECT_THAT(r.err, HasSubstr("sorvo debug: * config: API base ***@127.0.0.1:1/v1, "));
    EXPECT_THAT(r.err, Not(HasSubstr("SECRET")));
  }
}

// The sandbox refuses an answer that is no option of its path with 422: the
// failure line shows only the code, the trace the service's explanation.
TEST_F(DebugTrace, ARefusedDraftShowsTheServicesExplanationBeforeTheFailureLine) {
  support::Sandbox sandbox((home() / "sandbox.log").string(), kApproving);
  const std::string& base = sandbox.base();
  ASSERT_FALSE(base.empty()) << sandbox.error();
  auto r = sorvo(base, {"auth", "login"}, false);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ofstream(home() / "bad.json")
      << R"([{"solution_path_id":"sp_dm_switch","selections":[{"label":"Follow the system settings"}]}])";

  const std::vector<std::string> draft = {"request", "draft", "req_dark_mode", "-f", "bad.json"};
  const auto plain = sorvo(base, draft, false);
  EXPECT_RUN(plain, 1);
  EXPECT_EQ(plain.err, "sorvo: unknown_option (HTTP 422)\n");
  const auto traced = sorvo(base, draft, true);
  EXPECT_EQ(traced.status, plain.status);
  EXPECT_EQ(traced.out, plain.out);
  expectTraceThenFailure(traced.err, plain.err);
  EXPECT_EQ(untraced(traced.err), plain.err);
  EXPECT_THAT(traced.err,
              AllOf(HasSubstr("sorvo debug: * POST " + base + "/request/req_dark_mode/draft\n"),
                    HasSubstr("sorvo debug: > Authorization: Bearer [redacted]\n"),
                    HasSubstr("sorvo debug: < HTTP/1.1 422 "),
                    HasSubstr(R"(\"Follow the system settings\" is not an option of solution )"
                              R"(path sp_dm_switch (mark your own answers custom))"),
                    HasSubstr("sorvo debug: * config: SORVO_API_BASE sets the API base " + base),
                    HasSubstr("sorvo debug: * keyring: collection "
                              "/org/freedesktop/secrets/collection/login\n")));

  // Commands that succeed print the same with the trace as without it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"auth", "status"},
                                             {"request", "list", "--project", "prj_field"},
                                             {"project", "list", "--json"}}) {
    const auto a = sorvo(base, args, false);
    const auto b = sorvo(base, args, true);
    EXPECT_RUN(a, 0);
    EXPECT_EQ(b.status, 0) << args[0];
    EXPECT_EQ(b.out, a.out) << args[0];
    EXPECT_EQ(a.err, "");
    expectTraceThenFailure(b.err, "");
  }
}

// A service whose every secret reads "SECRET-...": a whole session signs in
// through the device flow, renews its token after a 401, lists, drafts and
// signs out, and not one of them reaches standard error.
std::string DebugTrace::tracedSession(const support::Vars& extra) {
  support::HttpService svc;
  svc.on("POST", "/auth/device/code",
         Reply{200,
               R"({"device_code":"SECRET-DEVICE-xyz","user_code":"ABCD-EFGH",)"
               R"("verification_uri":"https://x.test/device","expires_in":600,"interval":1})",
               "application/json",
               {{"Set-Cookie", "sid=SECRET-COOKIE-xyz; Path=/"}}});
  svc.on("POST", "/auth/device/token",
         Reply{200, R"({"access_token":"SECRET-ACCESS-1","refresh_token":"SECRET-REFRESH-1",)"
                    R"("expires_in":3600,"token_type":"Bearer"})"});
  svc.on("GET", "/request/", [](const support::Received& req) {
    if (req.header("Authorization") == "Bearer SECRET-ACCESS-2") return Reply{200, "[]"};
    return Reply{401, R"({"code":"token_expired"})"};
  });
  svc.on("POST", "/auth/refresh-token",
         Reply{200,
               "{\n  \"access_token\" : \"SECRET-ACCESS-2\",\n"
               "  \"refresh_token\": \"SECRET-REFRESH-2\"\n}\n"});
  // An explanation that quotes a form body, and a logout answered in plain text.
  svc.on("POST", "/request/req_1/draft",
         Reply{422, R"({"code":"bad_answers","error":"got refresh_token=SECRET-REFRESH-2&x=1"})"});
  svc.on("POST", "/auth/logout",
         Reply{200, "bye, access_token: SECRET-ACCESS-2\n", "text/plain", {}});
  std::ofstream(home() / "answers.json")
      << R"({"answers":[{"solution_path_id":"sp_1","selections":[{"label":"x","custom":true}]}]})";

  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string failure;
  };
  const Step steps[] = {
      {{"auth", "login"}, 0, "", ""},
      {{"request", "list", "--project", "p1", "--quiet"}, 0, "", ""},
      {{"request", "draft", "req_1", "-f", "answers.json"},
       1,
       "",
       "sorvo: bad_answers (HTTP 422)\n"},
      {{"auth", "logout"}, 0, "Logged out.\n", ""},
  };
  std::string everything;
  for (const Step& step : steps) {
    const auto r = sorvo(svc.baseUrl(), step.args, true, extra);
    EXPECT_RUN(r, step.status);
    if (step.args[1] != "login") {
      EXPECT_EQ(r.out, step.out) << step.args[1];
    }
    expectTraceThenFailure(r.err, step.failure);
    everything += r.err;
  }
  // The secrets went where they belong...
  EXPECT_EQ(svc.requests("POST", "/auth/refresh-token").at(0).body,
            R"({"refresh_token":"SECRET-REFRESH-1"})");
  EXPECT_EQ(svc.requests("GET", "/request/").size(), 2u);
  // ...and nowhere into the trace, in any spelling.
  std::string lower = everything;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_THAT(lower, Not(HasSubstr("secret-"))) << everything;
  // The proxy's credentials as a Basic header carries them.
  EXPECT_THAT(everything, Not(HasSubstr("cm9iaW46U0VDUkVULVBST1hZLXB3")));
  // What the trace does show: the steps, with the marks in place.
  EXPECT_THAT(
      everything,
      AllOf(
          HasSubstr(R"(sorvo debug: < {"device_code":"[redacted]","user_code":"ABCD-EFGH")"),
          HasSubstr("sorvo debug: < Set-Cookie: [redacted]\n"),
          HasSubstr(R"(sorvo debug: > {"device_code":"[redacted]"})"),
          HasSubstr("sorvo debug: * HTTP 401: renewing the access token"),
          HasSubstr("sorvo debug: * access token renewed: sending the request again\n"),
          HasSubstr(
              R"(sorvo debug: < {"code":"bad_answers","error":"got refresh_token=[redacted]&x=1"})"),
          HasSubstr("sorvo debug: < bye, access_token: [redacted]\n"),
          HasSubstr("sorvo debug: * keyring: stored "),
          HasSubstr("sorvo debug: * keyring: deleted ")));
  return everything;
}

TEST_F(DebugTrace, AWholeSessionTracesNoSecret) { tracedSession({}); }

// The same session through squid, which asks for credentials: the proxy is
// named, its password and the Proxy-Authorization value are not.
TEST_F(DebugTrace, AWholeSessionThroughAProxyTracesNoSecret) {
  support::Squid squid({.credentials = {{"robin", "SECRET-PROXY-pw"}}});
  ASSERT_EQ(squid.error(), "");
  const std::string everything =
      tracedSession({{"http_proxy", squid.url("robin", "SECRET-PROXY-pw")}});
  EXPECT_THAT(everything,
              AllOf(HasSubstr("sorvo debug: * Uses proxy env variable http_proxy == '" +
                              squid.url("robin", "***")),
                    HasSubstr("sorvo debug: > Proxy-Authorization: Basic [redacted]\n")));
  EXPECT_THAT(squid.accessLog(), HasSubstr(" robin "));
}

// HTTP/2 through mitmdump over TLS: libcurl's notes then quote the request's
// header fields themselves, the token among them.
TEST_F(DebugTrace, Http2ThroughAnInterceptingProxyTracesNoToken) {
  support::TestCa ca(home().string());
  ASSERT_EQ(ca.error(), "");
  support::SandboxBehindTls service(ca, {"--auto-approve", "--poll-interval", "1"});
  ASSERT_EQ(service.error(), "");
  support::Mitmdump mitm(ca.caFile());
  ASSERT_EQ(mitm.error(), "");
  const support::Vars extra = {{"https_proxy", mitm.url()}, {"SSL_CERT_FILE", mitm.caFile()}};
  std::string everything;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"auth", "login"}, {"auth", "status"}, {"request", "list", "--project", "prj_field"}}) {
    const auto r = sorvo(service.httpsUrl(), args, true, extra);
    EXPECT_RUN(r, 0);
    expectTraceThenFailure(r.err, "");
    everything += r.err;
  }
  EXPECT_THAT(mitm.flowLog(), HasSubstr("GET " + service.httpsUrl() + "/user HTTP/2.0"));
  EXPECT_THAT(everything, HasSubstr("sorvo debug: < HTTP/2 200"));
  auto items = s_keyring->items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  ASSERT_EQ(items->size(), 2u);
  for (const auto& item : *items) {
    ASSERT_FALSE(item.secret.empty());
    EXPECT_THAT(everything, Not(HasSubstr(item.secret))) << item.label;
  }
}

}  // namespace
}  // namespace sorvo
