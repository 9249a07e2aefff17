// The libcurl transport against a server that misbehaves on purpose: lengths
// that lie, bodies that break off, resets, broken chunking and compression.
// Once a response's headers have arrived, a failure is the read error itself
// (an OS error for the network, a plain message otherwise), never the URL
// error of a request that could not be sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "api/client.hpp"
#include "api/http_client.hpp"
#include "support/compression.hpp"
#include "support/raw_server.hpp"

namespace sorvo::api {
namespace {

using support::RawEnd;
using support::RawReply;
using support::RawServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

errors::Result<HttpResponse> fetch(const RawServer& srv, const cancel::Context& ctx) {
  HttpRequest req;
  req.Method = "GET";
  req.URL = srv.url("/r");
  return CurlHttpClient().send(ctx, req);
}

errors::Result<HttpResponse> fetch(const RawServer& srv) {
  cancel::Context ctx;
  return fetch(srv, ctx);
}

std::string ok200(std::string_view headers, std::string_view body) {
  return "HTTP/1.1 200 OK\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

TEST(TransportBody, ReadFailuresAfterTheHeadersAreTheReadErrorItself) {
  struct Case {
    const char* name;
    RawReply reply;
    int osErrno;  // 0: a plain message error
    const char* message;
  };
  const std::string gzip = "Content-Encoding: gzip\r\nContent-Length: 20\r\n";
  const std::vector<Case> cases = {
      {"short body",
       {ok200("Content-Length: 100\r\n", "{\"id\":\"r1")},
       0,
       "transfer closed with 91 bytes remaining to read"},
      // The announced length is only a hint: one that no memory could hold
      // ends as the short body it is, not as a crash.
      {"absurd length",
       {ok200("Content-Length: 99999999999999\r\n", "[]")},
       0,
       "transfer closed with 99999999999997 bytes remaining to read"},
      {"largest length",
       {ok200("Content-Length: 9223372036854775807\r\n", "[]")},
       0,
       "transfer closed with 9223372036854775805 bytes remaining to read"},
      {"broken chunking",
       {ok200("Transfer-Encoding: chunked\r\n", "5\r\n[1,2]\r\nzz\r\n"), RawEnd::Close},
       0,
       nullptr},
      {"bad gzip", {ok200(gzip, "this is not gzip....")}, 0, nullptr},
      {"reset mid-body",
       {ok200("Content-Length: 100\r\n", "{\"id\":"), RawEnd::Reset},
       ECONNRESET,
       "read: connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv({c.reply});
    auto r = fetch(srv);
    ASSERT_FALSE(r.ok());
    const errors::Error& e = r.error();
    EXPECT_EQ(errors::find(e, errors::Kind::Url), nullptr) << e.message();
    EXPECT_THAT(e.message(), ::testing::Not(StartsWith("Get ")));
    if (c.osErrno != 0) {
      EXPECT_EQ(e.kind(), errors::Kind::Os) << e.message();
      EXPECT_EQ(e.osErrno(), c.osErrno) << e.message();
    } else {
      EXPECT_EQ(e.kind(), errors::Kind::Message) << e.message();
    }
    if (c.message) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

// A list read while it arrives fails as a held body does: the read error
// comes first, even after an element that did not decode.
TEST(TransportBody, AListReadWhileItArrivesReportsTheReadErrorFirst) {
  struct Case {
    const char* name;
    RawReply reply;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"short body",
       {ok200("Content-Length: 100\r\n", R"([{"id":"a"},{"id":"b)")},
       "transfer closed with 80 bytes remaining to read"},
      {"reset after a bad element",
       {ok200("Content-Length: 100\r\n", R"([{"id":"a"},{"score":"x"},{)"), RawEnd::Reset},
       "read: connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv({c.reply});
    cancel::Context ctx;
    Client client;
    client.BaseURL = srv.url("");
    const errors::Status st = client.EachRequest(ctx, "p", [](const Request&) {});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), c.message);
  }
}

TEST(TransportBody, FailuresBeforeTheHeadersEndAreUrlErrors) {
  const std::vector<RawReply> replies = {
      {"", RawEnd::Reset},
      {"", RawEnd::Close},
      {"HTTP/1.1 200 OK\r\nContent-Len", RawEnd::Close},
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(::testing::PrintToString(reply.bytes));
    RawServer srv({reply});
    auto r = fetch(srv);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), errors::Kind::Url);
    EXPECT_THAT(r.error().message(), StartsWith("Get \"" + srv.url("/r") + "\": "));
  }
}

TEST(TransportBody, CancellationMidBodyIsAUrlError) {
  // The head and the body's first bytes are out; the rest never comes.
  RawReply reply{ok200("Content-Length: 100\r\n", "[1,"), RawEnd::Close};
  reply.holdAfter = reply.bytes.size();
  RawServer srv({reply});
  cancel::Context ctx;
  std::thread canceller([&] {
    EXPECT_TRUE(srv.waitUntilHeld());
    ctx.cancel();
  });
  auto r = fetch(srv, ctx);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), errors::Kind::Url);
  EXPECT_TRUE(errors::is(r.error(), cancel::ErrCancelled)) << r.error().message();
}

TEST(TransportBody, LargeBodiesArriveWhole) {
  constexpr std::size_t kSize = 24u << 20;
  const std::vector<std::pair<const char*, RawReply>> cases = {
      {"announced",
       {ok200("Content-Length: " + std::to_string(kSize) + "\r\n", ""), RawEnd::Close, kSize}},
      {"until close", {ok200("Connection: close\r\n", ""), RawEnd::Close, kSize}},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    RawServer srv({reply});
    auto r = fetch(srv);
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->Body.size(), kSize);
    EXPECT_EQ(r->Body.view().find_first_not_of('x'), std::string_view::npos);
    EXPECT_GE(r->Body.capacity(), kSize + json::kPadding);
  }
}

using support::gzip;

// `body` as chunks of at most `size` bytes.
std::string chunked(std::string_view body, std::size_t size) {
  std::string out;
  char hex[32];
  for (std::size_t at = 0; at < body.size(); at += size) {
    const std::string_view chunk = body.substr(at, size);
    std::snprintf(hex, sizeof hex, "%zx\r\n", chunk.size());
    out += hex;
    out += chunk;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Pieces that split the gzip header, a member boundary and the trailer, and
// a few bytes that expand to many output buffers.
TEST(TransportBody, GzipBodiesDecodeWhateverTheirPieces) {
  std::string expanded(3u << 20, 'x');
  for (std::size_t i = 0; i < expanded.size(); i += 4099) expanded[i] = 'y';
  const std::string members = gzip(expanded.substr(0, 1000)) + gzip(expanded.substr(1000));
  for (std::size_t piece : {1u, 7u, 4096u}) {
    SCOPED_TRACE(piece);
    RawServer srv({{ok200("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
                          chunked(members, piece))}});
    auto r = fetch(srv);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(r->Body.view() == expanded) << r->Body.size();
  }
}

// The size of this process's address space, from /proc (0 when unknown).
std::size_t addressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SORVO_TEST_ASAN 1
#endif

TEST(TransportBody, ABodyThatCannotBeHeldIsOneOutOfMemoryError) {
#ifdef SORVO_TEST_ASAN
  GTEST_SKIP() << "an address-space limit leaves no room for the sanitizer's shadow memory";
#endif
  // The child limits its address space to a little more than it uses, then
  // reads a body far larger than that; it reports through its exit status.
  constexpr std::size_t kBody = 512u << 20;
  RawServer srv(
      {{ok200("Content-Length: " + std::to_string(kBody) + "\r\n", ""), RawEnd::Close, kBody}});
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::size_t used = addressSpaceBytes();
    const rlimit limit{used + (64u << 20), used + (64u << 20)};
    if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(20);
    auto r = fetch(srv);
    if (r.ok()) ::_exit(21);
    const errors::Error& e = r.error();
    if (e.kind() != errors::Kind::Os || e.osErrno() != ENOMEM) ::_exit(22);
    if (e.message() != "read body: cannot allocate memory") ::_exit(23);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "20: no limit, 21: success, 22: wrong kind, 23: wrong text";
}

TEST(TransportBody, ReadErrorReachesTheApiClientUnwrapped) {
  RawServer srv({{ok200("Content-Length: 100\r\n", "{\"id\":\"r1")}});
  cancel::Context ctx;
  Client client;
  client.BaseURL = srv.url("");
  auto r = client.get(ctx, "/request/r1", {}, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "transfer closed with 91 bytes remaining to read");
  EXPECT_EQ(errors::find(r.error(), errors::Kind::Url), nullptr);
}

}  // namespace
}  // namespace sorvo::api
