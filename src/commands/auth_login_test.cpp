// The login's waits and decisions, driven through the test environment's
// clock and sleep against a local service; and the browser task on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "api/device_errors.hpp"
#include "commands/auth_helpers.hpp"
#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "commands/test_env.hpp"
#include "support/http_service.hpp"

namespace sorvo::commands {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;
using support::Reply;
using testing::TestEnv;

// Pending and slow_down keep the login polling, expired_token ends it with the time-out message,
// and the last reply carries the pair that gets stored.
const Reply kPending{400, R"({"error":"authorization_pending"})"};
const Reply kSlowDown{400, R"({"error":"slow_down"})"};
const Reply kExpired{400, R"({"error":"expired_token"})"};
const Reply kTokens{200, R"({"access_token":"acc-1","refresh_token":"ref-1","expires_in":3600})"};

// A login run against `svc`, with every sleep recorded in seconds.
class Login {
 public:
  // The global options are shared by the whole process, so they are reset here to keep one test's
  // flags out of the next. The configuration is replaced by one that holds only the local
  // service's address.
  explicit Login(support::HttpService& svc, credentials::TokenStore* store = nullptr) : t(store) {
    globalOptions = GlobalOptions{};
    t.env.config.load = [url = svc.baseUrl()] {
      return errors::Result<config::Config>(config::Config{.APIBase = url});
    };
    auto sleep = t.env.sleep;
    // The environment's own sleep is kept and still called after the recording, since the deadline
    // case needs the test clock to move on. The lambda holds `this`, so a Login must stay where it
    // was built.
    t.env.sleep = [this, sleep](const cancel::Context& c, std::chrono::milliseconds d) {
      sleeps.push_back(std::chrono::duration_cast<seconds>(d).count());
      // The size is read after the push, so the first sleep is number 1. Cancelling before the
      // call means that sleep is already handed a cancelled context.
      if (cancelAtSleep == sleeps.size()) ctx.cancel();
      return sleep(c, d);
    };
  }

  errors::Status run() { return runAuthLogin(t.env, ctx, cli::Parsed{}); }

  TestEnv t;
  cancel::Context ctx;
  std::vector<long> sleeps;
  std::size_t cancelAtSleep = 0;  // 1-based; 0 never
};

// `extra` is spliced in just before the closing brace, so it is either empty or starts with a
// comma: `,"interval":2` gives a document with four members.
std::string deviceCode(const std::string& extra) {
  return R"({"device_code":"dc-1","user_code":"ABCD-EFGH","verification_uri":"https://x.test/device")" +
         extra + "}";
}

TEST(AuthLogin, PollsAfterEachIntervalUntilTheTokensComeAndStoresBoth) {
  support::HttpService svc;
  // Absent interval and expiry: 5 s between polls, 900 s to go.
  svc.on("POST", "/auth/device/code", Reply{200, deviceCode("")});
  svc.on("POST", "/auth/device/token", std::vector<Reply>{kPending, kPending, kTokens});
  Login login(svc);
  const errors::Status st = login.run();
  ASSERT_TRUE(st.ok()) << st.error().message();
  // Every poll is preceded by a sleep, the first one included, so three polls make three sleeps.
  EXPECT_EQ(login.sleeps, (std::vector<long>{5, 5, 5}));
  // The second line is the wording without the Enter prompt: the test environment's input does not
  // count as a character device unless a test replaces it.
  EXPECT_EQ(login.t.out.text,
            "First copy your one-time code: ABCD-EFGH\n"
            "Open https://x.test/device and enter the code.\n"
            "Waiting for approval...\n"
            "Logged in.\n");
  EXPECT_EQ(login.t.err.text, "");
  EXPECT_EQ(login.t.memory.access, "acc-1");
  EXPECT_EQ(login.t.memory.refresh, "ref-1");
  const auto polls = svc.requests("POST", "/auth/device/token");
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].body, R"({"device_code":"dc-1"})");
  // The login sends no credentials, stored or not.
  for (const auto& req : svc.requests()) EXPECT_FALSE(req.header("Authorization"));
}

// Each case runs a whole login against a fresh service and compares the exact sleeps as well as
// the outcome, since the sleeps show how the interval developed and how many cycles were started.
TEST(AuthLogin, WaitsDeadlinesAndEnds) {
  struct Case {
    const char* what;
    std::string code;
    // Answers in the order of the polls. The deadline case lists one answer but polls three times,
    // so it counts on the last answer being repeated.
    std::vector<Reply> polls;
    std::vector<long> sleeps;
    const char* failure;  // null: logged in
  };
  // In the slow_down case the interval starts at 2, grows to 2 + 5 = 7 and then to 7 + 5 = 12; the
  // pending answer leaves it at 12 for the fourth sleep.
  const Case cases[] = {
      {"zero interval and expiry fall back to 5 s and 900 s",
       deviceCode(R"(,"interval":0,"expires_in":0)"),
       {kPending, kTokens},
       {5, 5},
       nullptr},
      {"slow_down adds 5 s each time and never goes back",
       deviceCode(R"(,"interval":2)"),
       {kSlowDown, kSlowDown, kPending, kTokens},
       {2, 7, 12, 12},
       nullptr},
      // Cycles start at 0, 4 and 8 (not after the deadline at 8) and poll; the
      // cycle at 12 is after it.
      {"the deadline is looked at when a cycle starts",
       deviceCode(R"(,"interval":4,"expires_in":8)"),
       {kPending},
       {4, 4, 4},
       "login timed out: device code expired"},
      {"the service says the code expired",
       deviceCode(R"(,"interval":1)"),
       {kPending, kExpired},
       {1, 1},
       "login timed out: device code expired"},
      {"any other answer ends the login as it is",
       deviceCode(R"(,"interval":1)"),
       {kPending, {400, R"({"code":"access_denied"})"}},
       {1, 1},
       "access_denied (HTTP 400)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{200, c.code});
    svc.on("POST", "/auth/device/token", c.polls);
    Login login(svc);
    const errors::Status st = login.run();
    // Compared before the outcome is asserted, so a login that ends the wrong way still shows its
    // waits.
    EXPECT_EQ(login.sleeps, c.sleeps);
    if (c.failure == nullptr) {
      ASSERT_TRUE(st.ok()) << st.error().message();
      EXPECT_EQ(login.t.memory.access, "acc-1");
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().message(), c.failure);
      EXPECT_FALSE(login.t.memory.access);
      EXPECT_EQ(login.t.out.text.find("Logged in."), std::string::npos);
    }
  }
}

TEST(AuthLogin, CancelledWaitStoresNothing) {
  support::HttpService svc;
  svc.on("POST", "/auth/device/code", Reply{200, deviceCode(R"(,"interval":1)")});
  svc.on("POST", "/auth/device/token", kPending);
  Login login(svc);
  // The first cycle sleeps, polls and is told to go on; the second is cancelled in its sleep and
  // returns before polling. That is why exactly one poll is expected below.
  login.cancelAtSleep = 2;
  const errors::Status st = login.run();
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(errors::is(st.error(), cancel::ErrCancelled));
  EXPECT_EQ(svc.callCount("POST", "/auth/device/token"), 1u);
  EXPECT_FALSE(login.t.memory.access);
  EXPECT_FALSE(login.t.memory.refresh);
}

TEST(AuthLogin, FailuresBeforeAndAfterPolling) {
  {
    // No code: nothing printed, nothing polled.
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{503, R"({"code":"unavailable"})"});
    Login login(svc);
    const errors::Status st = login.run();
    ASSERT_FALSE(st.ok());
    // The service's code and the HTTP status reach the caller unchanged, because the login returns
    // this failure before its first line of output.
    EXPECT_EQ(st.error().message(), "unavailable (HTTP 503)");
    EXPECT_EQ(login.t.out.text, "");
    EXPECT_TRUE(login.sleeps.empty());
  }
  {
    // The tokens cannot be stored: no "Logged in.".
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{200, deviceCode(R"(,"interval":1)")});
    svc.on("POST", "/auth/device/token", kTokens);
    // Store is the one method of the store that the login calls, and it fails here; the others are
    // present to complete the interface.
    class Refusing final : public credentials::TokenStore {
     public:
      std::string FromEnv() override { return ""; }
      errors::Result<std::string> AccessToken(const cancel::Context&) override {
        return credentials::ErrNotLoggedIn;
      }
      errors::Result<std::string> RefreshToken(const cancel::Context&) override {
        return credentials::ErrNotLoggedIn;
      }
      errors::Status Store(const std::string&, const std::string&,
                           const cancel::Context&) override {
        return errors::message("keyring refused");
      }
      errors::Status Clear(const cancel::Context&) override { return {}; }
    } refusing;
    // The store is passed by pointer and declared before the login, so it is still there when the
    // login is destroyed.
    Login login(svc, &refusing);
    const errors::Status st = login.run();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "keyring refused");
    EXPECT_EQ(login.t.out.text.find("Logged in."), std::string::npos);
  }
  // A token that would add header lines to later requests is not kept.
  for (const char* tokens : {R"({"access_token":"acc\r\nX-Injected: 1","refresh_token":"ref-1"})",
                             R"({"access_token":"acc-1","refresh_token":"ref\u0000"})"}) {
    support::HttpService svc;
    svc.on("POST", "/auth/device/code", Reply{200, deviceCode(R"(,"interval":1)")});
    svc.on("POST", "/auth/device/token", Reply{200, tokens});
    Login login(svc);
    const errors::Status st = login.run();
    ASSERT_FALSE(st.ok()) << tokens;
    EXPECT_NE(st.error().message().find("holds a control character"), std::string::npos);
    // In the second pair the access token is valid and only the refresh token is bad. Nothing may
    // be stored even so, which holds because both checks come before Store.
    EXPECT_FALSE(login.t.memory.access) << tokens;
    EXPECT_FALSE(login.t.memory.refresh) << tokens;
    EXPECT_EQ(login.t.out.text.find("Logged in."), std::string::npos);
  }
}

// A pipe standing in for standard input.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    closeWriter();
    ::close(fds[0]);
  }
  // Can be called more than once: the descriptor is set to -1 after closing, so the destructor
  // does not close a number that may by then belong to another file.
  void closeWriter() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int reader() const { return fds[0]; }
  int fds[2];
};

TEST(AuthLogin, NeverWaitsForTheBrowserTask) {
  support::HttpService svc;
  svc.on("POST", "/auth/device/code", Reply{200, deviceCode(R"(,"interval":1)")});
  svc.on("POST", "/auth/device/token", kTokens);
  Login login(svc);
  // The write end has to stay open during the login, because end of input counts as Enter and
  // would start the browser.
  Pipe stdinPipe;  // nobody presses Enter
  // The two answers differ on purpose: the prompt depends on isCharDevice alone, so it appears
  // although isTerminal says no.
  login.t.env.in = {.fd = stdinPipe.reader(),
                    .isTerminal = [] { return false; },
                    .isCharDevice = [] { return true; }};
  // Atomic because the opener would run on the browser task's thread while this one reads the
  // count.
  std::atomic<int> opened{0};
  login.t.env.openBrowser = [&opened](const std::string&) -> errors::Status {
    ++opened;
    return {};
  };
  const errors::Status st = login.run();
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(login.t.out.text,
            "First copy your one-time code: ABCD-EFGH\n"
            "Press Enter to open https://x.test/device in your browser, or open it yourself.\n"
            "Waiting for approval...\n"
            "Logged in.\n");
  EXPECT_EQ(opened.load(), 0);
  // The task, still waiting, ends silently once the run is cancelled.
  login.ctx.cancel();
}

// The wait ends on a line feed anywhere in what was read, or on end of input. In either case the
// address is opened exactly once, and only a failing opener leaves text on the error writer.
TEST(OpenBrowserOnEnter, OpensAfterALineOrTheEndOfInputAndReportsFailures) {
  struct Case {
    const char* what;
    std::string typed;
    bool closeInput;
    bool openFails;
    const char* err;
  };
  const Case cases[] = {
      {"Enter", "\n", false, false, ""},
      {"a line", "some text\nmore", false, false, ""},
      {"end of input", "", true, false, ""},
      {"the browser cannot be started", "\n", false, true,
       "Failed to open browser: start xdg-open: no such file or directory\n"
       "Open https://x.test/device manually.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe input;
    // The input is in the pipe before the wait starts. These few bytes fit its buffer, so the
    // write does not block although nobody is reading yet.
    ASSERT_EQ(::write(input.fds[1], c.typed.data(), c.typed.size()),
              static_cast<ssize_t>(c.typed.size()));
    // With the writer closed the read returns 0, which ends the wait. In the other cases it stays
    // open, so the line feed alone has to do it.
    if (c.closeInput) input.closeWriter();
    cancel::Context ctx;
    process::StringWriter err;
    std::vector<std::string> opened;
    openBrowserOnEnter(
        ctx.fd(), input.reader(), "https://x.test/device",
        [&](const std::string& url) -> errors::Status {
          // Recorded before the failure is returned, so the same expectation on `opened` holds for
          // the failing case.
          opened.push_back(url);
          if (c.openFails) return errors::fromErrno(ENOENT, "start xdg-open");
          return {};
        },
        err);
    EXPECT_EQ(opened, std::vector<std::string>{"https://x.test/device"});
    EXPECT_EQ(err.text, c.err);
  }
}

TEST(OpenBrowserOnEnter, ACancelledRunEndsTheWaitSilently) {
  Pipe input;  // no line ever comes
  cancel::Context ctx;
  process::StringWriter err;
  bool opened = false;
  // The async policy forces a real thread. A deferred task would not start until waited for, and
  // wait_for would report it as deferred rather than timed out.
  auto task = std::async(std::launch::async, [&] {
    openBrowserOnEnter(
        ctx.fd(), input.reader(), "https://x.test/device",
        [&](const std::string&) -> errors::Status {
          opened = true;
          return {};
        },
        err);
  });
  // With no input and no cancellation the task must still be blocked after 50 ms, so the end seen
  // below is owed to the cancellation.
  EXPECT_EQ(task.wait_for(50ms), std::future_status::timeout);
  ctx.cancel();
  // Once the future is ready, the task's writes are visible here, so the plain `opened` and `err`
  // can be read without a lock.
  ASSERT_EQ(task.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(opened);
  EXPECT_EQ(err.text, "");
}

// The task outlives the login action: what it reports still reaches the
// error stream once the action's writer and its descriptor are gone.
TEST(StartBrowserTask, ReportsThroughAWriterOfItsOwn) {
  Pipe input;
  Pipe errPipe;
  cancel::Context ctx;
  {
    process::FdWriter actionErr(errPipe.fds[1], "/dev/stderr");
    // The opener captures nothing, so the detached task holds no reference into this test's stack;
    // the address and descriptors it needs are copies.
    startBrowserTask(
        ctx, input.reader(), "https://x.test/device",
        [](const std::string&) -> errors::Status {
          return errors::fromErrno(ENOENT, "start xdg-open");
        },
        actionErr);
  }
  // Closing this write end before Enter is sent means the report can only arrive through the
  // task's duplicate. It also lets the loop below finish: while this end stayed open, the read
  // would never return 0.
  errPipe.closeWriter();
  ASSERT_EQ(::write(input.fds[1], "\n", 1), 1);
  // The task's duplicate closes when it ends: the read ends there.
  std::string got;
  char buf[256];
  // Gathers the report however many pieces it arrives in. An interrupted read is retried, any
  // other error fails the test, and 0 means the last write end has closed.
  for (ssize_t n; (n = ::read(errPipe.reader(), buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got,
            "Failed to open browser: start xdg-open: no such file or directory\n"
            "Open https://x.test/device manually.\n");
}

}  // namespace
}  // namespace sorvo::commands
