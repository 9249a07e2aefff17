// The built binary against a service that is broken or hostile on purpose:
// compressed bodies that break off, redirects that would carry secrets to
// another origin, tokens that would add header lines, error codes full of
// terminal controls, and a list that arrives too fast to be interrupted
// between reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/compression.hpp"
#include "support/http_service.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/raw_server.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::RawEnd;
using support::RawReply;
using support::RawServer;
using support::Reply;
using support::Vars;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Strings = std::vector<std::string>;

#define EXPECT_RUN(result, code) \
  EXPECT_EQ((result).status, code) << "stdout:\n" << (result).out << "stderr:\n" << (result).err

using support::compressed;
using support::gzip;

// A 200 response with the given extra header lines and body, then close.
RawReply ok200(const std::string& headers, const std::string& body) {
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
              "\r\n" + body,
          RawEnd::Close};
}

// A home of the test's own with project P1 selected and SORVO_TOKEN "tok".
class HostileService : public ::testing::Test {
 protected:
  Vars environment(const std::string& apiBase, const Vars& extra = {}) const {
    Vars changes = {{"SORVO_PROJECT", "P1"}};
    for (const auto& [k, v] : extra) changes[k] = v;
    return support::signedInUser(m_dir.path(), apiBase, changes);
  }

  support::ProcessResult sorvo(const std::string& apiBase, Strings args,
                               const Vars& extra = {}) const {
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = environment(apiBase, extra),
                                .cwd = m_dir.path().string()});
  }

  support::TestDirectory m_dir{"sorvo-hostile"};
};

constexpr const char* kSpec = R"({"id":"S1","title":"Dark mode","content":"# Dark mode\n"})";

TEST_F(HostileService, ACompressedBodyMustEndItsStream) {
  const std::string spec = kSpec;
  const std::string whole = gzip(spec);
  struct Case {
    const char* name;
    std::string encoding;
    std::string body;
    const char* failure;  // null: success
  };
  const std::vector<Case> cases = {
      {"gzip", "gzip", whole, nullptr},
      {"zlib deflate", "deflate", compressed(spec, 15), nullptr},
      {"raw deflate", "deflate", compressed(spec, -15), nullptr},
      {"two gzip members", "gzip", gzip(spec.substr(0, 9)) + gzip(spec.substr(9)), nullptr},
      {"gzip header only", "gzip", whole.substr(0, 10), "sorvo: unexpected end of gzip body\n"},
      // Everything but the checksum and length: the JSON is whole, the
      // stream is not.
      {"gzip without its trailer", "gzip", whole.substr(0, whole.size() - 8),
       "sorvo: unexpected end of gzip body\n"},
      {"deflate cut short", "deflate", compressed(spec, 15).substr(0, 12),
       "sorvo: unexpected end of deflate body\n"},
      {"bytes after the stream", "gzip", whole + "junk",
       "sorvo: data after the end of the gzip body\n"},
      {"not offered", "br", "\x0b\x02\x80", "sorvo: unsupported content encoding \"br\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv({ok200("Content-Encoding: " + c.encoding + "\r\n", c.body)});
    const fs::path out = m_dir.path() / "out.md";
    fs::remove(out);
    const auto r = sorvo(srv.url(""), {"spec", "download", "S1", "-o", out.string()});
    ASSERT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(srv.requests()[0].header("Accept-Encoding"), "gzip, deflate");
    if (c.failure == nullptr) {
      EXPECT_RUN(r, 0);
      EXPECT_EQ(support::readFile(out), "# Dark mode\n");
    } else {
      EXPECT_RUN(r, 1);
      EXPECT_EQ(r.err, c.failure);
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

TEST_F(HostileService, AStreamedListWhoseCompressionBreaksOffFails) {
  const std::string list = gzip(R"([{"id":"r1","name":"A","score":2},{"id":"r2","name":"B"}])");
  RawServer srv({ok200("Content-Encoding: gzip\r\n", list.substr(0, list.size() - 4))});
  const auto r = sorvo(srv.url(""), {"request", "list", "-q"});
  EXPECT_RUN(r, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sorvo: unexpected end of gzip body\n");
}

// A 307 or 308 repeats the body. Device codes and refresh tokens travel in
// bodies, so a body goes only where its request was meant to go.
TEST_F(HostileService, ARedirectThatWouldCarryTheBodyElsewhereIsRefused) {
  support::HttpService elsewhere;
  elsewhere.allowUncalled();
  elsewhere.on("POST", "/steal", Reply{200, R"({"access_token":"a","refresh_token":"r"})"});
  elsewhere.on("POST", "/capture/", Reply{201, R"({"id":"c1"})"});

  {
    SCOPED_TRACE("device token");
    support::HttpService svc;
    svc.on("POST", "/auth/device/code",
           Reply{200, R"({"device_code":"dc-secret","user_code":"AB-CD","verification_uri":)"
                      R"("https://x.test/device","expires_in":600,"interval":1})"});
    svc.on("POST", "/auth/device/token",
           Reply{307, "", "text/plain", {{"Location", elsewhere.baseUrl() + "/steal"}}});
    const auto r = sorvo(svc.baseUrl(), {"auth", "login"});
    EXPECT_RUN(r, 3);
    EXPECT_THAT(r.err, MatchesRegex("sorvo: Post \"http://127.0.0.1:[0-9]+/auth/device/token\": "
                                    "redirect to " +
                                    elsewhere.baseUrl() +
                                    " refused: it would send the request body to another "
                                    "origin\n"));
  }
  {
    SCOPED_TRACE("capture");
    RawServer srv({{"HTTP/1.1 308 Moved\r\nLocation: " + elsewhere.baseUrl() +
                        "/capture/\r\nContent-Length: 0\r\n\r\n",
                    RawEnd::Close}});
    const auto r = sorvo(srv.url(""), {"capture", "create", "-m", "private feedback"});
    EXPECT_RUN(r, 3);
    EXPECT_THAT(r.err, HasSubstr("redirect to " + elsewhere.baseUrl() + " refused"));
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  // A 303 to another origin asks for a GET without a body: that one is
  // followed, without the token.
  support::HttpService svc;
  svc.on("POST", "/capture/",
         Reply{303, "", "text/plain", {{"Location", elsewhere.baseUrl() + "/capture/c1"}}});
  elsewhere.on("GET", "/capture/c1", Reply{200, R"({"id":"c1"})"});
  const auto r = sorvo(svc.baseUrl(), {"capture", "create", "-m", "private feedback"});
  EXPECT_RUN(r, 0);
  const auto got = elsewhere.requests("GET", "/capture/c1");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "");
  EXPECT_EQ(got[0].header("Authorization"), std::nullopt);
}

// A header line ends at CR LF: a token holding one would add header lines of
// its own (or be cut short at a NUL).
TEST_F(HostileService, ATokenFromTheEnvironmentWithAControlCharacterIsNeverSent) {
  for (const char* token :
       {"abc\r\nX-Injected: 1", "abc\nX", "abc\x1b[2J", "abc\x7f", "abc\tdef"}) {
    SCOPED_TRACE(::testing::PrintToString(token));
    support::HttpService svc;
    svc.allowUncalled();
    svc.on("GET", "/spec/S1", Reply{200, kSpec});
    const auto r = sorvo(svc.baseUrl(), {"spec", "view", "S1"}, {{"SORVO_TOKEN", token}});
    EXPECT_RUN(r, 1);
    EXPECT_EQ(r.err, "sorvo: invalid access token: it holds a control character\n");
    EXPECT_TRUE(svc.requests().empty());
  }
}

TEST_F(HostileService, TheFailureLineKeepsTheServicesControlsOffTheTerminal) {
  support::HttpService svc;
  svc.on("GET", "/spec/S1",
         Reply{404, R"({"code":"not_found\n\u001b[2J\u001b]0;owned\u0007\rX \u00e9t\u00e9"})"});
  const auto r = sorvo(svc.baseUrl(), {"spec", "view", "S1"});
  EXPECT_RUN(r, 1);
  EXPECT_EQ(r.err, "sorvo: not_found  [2J ]0;owned  X \xc3\xa9t\xc3\xa9 (HTTP 404)\n");
}

// A list large enough that the server is still sending when the interrupt
// comes; the client reads it as fast as it arrives.
std::string largeList(std::size_t count) {
  std::string body = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += R"({"id":"req_)" + std::to_string(i) +
            R"(","name":"A request with a name long enough to take some room in the table",)"
            R"("type":"feature","status":"open","score":)" +
            std::to_string(i % 97) + ".5}";
  }
  return body + "]";
}

TEST_F(HostileService, AnInterruptEndsAListThatArrivesFast) {
  const std::string body = largeList(200000);  // about 30 MB
  // All but the list's last bytes go out as fast as the client takes them;
  // the rest waits until the client has ended, so the signal always comes
  // while the list is still arriving, however fast the machine.
  RawReply reply = ok200("Content-Type: application/json\r\n", body);
  reply.holdAfter = reply.bytes.size() - 16;
  RawServer srv({reply});
  support::Child child({.program = support::sorvoBinary(),
                        .args = {"request", "list", "-q"},
                        .env = environment(srv.url("")),
                        .cwd = m_dir.path().string()});
  ASSERT_TRUE(srv.waitUntilHeld()) << "the list never started";
  child.signal(SIGINT);
  const auto r = child.wait();
  srv.release();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes on standard output";
  EXPECT_THAT(r.err, MatchesRegex("sorvo: Get \"[^\"]+\": [^\n]+\n"));
}

// Tokens that come from the keyring or from a refresh answer.
class HostileTokens : public support::KeyringSuite {
 protected:
  Vars environment(const std::string& apiBase) const {
    Vars vars = support::variablesOf(s_keyring->environment());
    vars.insert({{"PATH", "/usr/bin:/bin"},
                 {"HOME", m_dir.path().string()},
                 {"SORVO_API_BASE", apiBase},
                 {"SORVO_PROJECT", "P1"}});
    return vars;
  }

  support::ProcessResult sorvo(const std::string& apiBase, Strings args) const {
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = environment(apiBase),
                                .cwd = m_dir.path().string()});
  }

  // Stores the pair through the binary's own sign-in; `tokens` is the
  // service's JSON answer.
  void logIn(const std::string& tokens) {
    support::HttpService svc;
    svc.on("POST", "/auth/device/code",
           Reply{200, R"({"device_code":"dc","user_code":"AB-CD","verification_uri":)"
                      R"("https://x.test/device","expires_in":600,"interval":1})"});
    svc.on("POST", "/auth/device/token", Reply{200, tokens});
    const auto r = sorvo(svc.baseUrl(), {"auth", "login"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> secrets;
    auto items = s_keyring->items();
    EXPECT_TRUE(items.ok()) << items.error().message();
    if (items.ok()) {
      for (const auto& item : *items) secrets[item.attributes.at("username")] = item.secret;
    }
    return secrets;
  }

  support::TestDirectory m_dir{"sorvo-hostile-tokens"};
};

TEST_F(HostileTokens, AStoredTokenWithAControlCharacterIsNeverSent) {
  // sorvo never stores such a token itself: the keyring is written behind its back.
  for (const std::string& access :
       {std::string("acc\r\nX-Injected: 1"), std::string("acc\0cut", 7)}) {
    SCOPED_TRACE(access);
    ASSERT_TRUE(s_keyring->clear().ok());
    logIn(R"({"access_token":"acc-1","refresh_token":"ref-1"})");
    const auto set = s_keyring->set("access_token", access);
    ASSERT_TRUE(set.ok()) << set.error().message();
    support::HttpService svc;
    svc.allowUncalled();
    svc.on("GET", "/spec/S1", Reply{200, kSpec});
    const auto r = sorvo(svc.baseUrl(), {"spec", "view", "S1"});
    EXPECT_RUN(r, 1);
    EXPECT_EQ(r.err, "sorvo: invalid access token: it holds a control character\n");
    EXPECT_TRUE(svc.requests().empty());
  }
}

TEST_F(HostileTokens, ARefreshAnswerWithAControlCharacterIsNeitherUsedNorStored) {
  const std::vector<std::string> answers = {
      R"({"access_token":"new\r\nX-Injected: 1","refresh_token":"ref-2"})",
      R"({"access_token":"new","refresh_token":"ref\u0000-2"})",
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(s_keyring->clear().ok());
    logIn(R"({"access_token":"acc-1","refresh_token":"ref-1"})");
    support::HttpService svc;
    svc.on("GET", "/spec/S1", Reply{401, R"({"code":"token_expired"})"});
    svc.on("POST", "/auth/refresh-token", Reply{200, answer});
    const auto r = sorvo(svc.baseUrl(), {"spec", "view", "S1"});
    // The renewal failed, so the 401 stands.
    EXPECT_RUN(r, 2);
    EXPECT_EQ(r.err, "sorvo: token_expired (HTTP 401)\n");
    EXPECT_EQ(svc.callCount("GET", "/spec/S1"), 1u);
    for (const auto& req : svc.requests()) EXPECT_EQ(req.header("X-Injected"), std::nullopt);
    const std::map<std::string, std::string> kept = {{"access_token", "acc-1"},
                                                     {"refresh_token", "ref-1"}};
    EXPECT_EQ(stored(), kept);
  }
}

}  // namespace
}  // namespace sorvo
