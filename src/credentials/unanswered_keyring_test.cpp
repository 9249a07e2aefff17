// The store against a Secret Service that never answers: a time-out or the
// run's cancellation ends each wait, as a failure that carries its errno.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "cancel/context.hpp"
#include "credentials/bus.hpp"
#include "credentials/credentials.hpp"
#include "credentials/secret_service.hpp"
#include "support/silent_secret_service.hpp"

namespace sorvo::credentials {
namespace {

using namespace std::chrono_literals;

class UnansweredKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("SORVO_TOKEN");
    auto started = support::SilentSecretService::start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    m_service = std::move(*started);
    auto connected = Bus::connect(m_service->busAddress());
    ASSERT_TRUE(connected.ok()) << connected.error().message();
    m_bus = std::move(*connected);
  }

  std::unique_ptr<support::SilentSecretService> m_service;
  std::unique_ptr<Bus> m_bus;
};

// The first call that goes unanswered ends the operation: the next question
// would only wait as long again.
TEST_F(UnansweredKeyring, TimeOutIsAnOsErrorAfterTheFirstUnansweredCall) {
  m_bus->setCallTimeout(300ms);
  cancel::Context ctx;
  SecretServiceKeyring keyring(*m_bus, &ctx);
  struct Case {
    const char* name;
    std::function<errors::Status()> op;
    const char* member;
  };
  const Case cases[] = {
      {"access token",
       [&]() -> errors::Status {
         auto token = AccessToken(keyring);
         return token.ok() ? errors::Status{} : errors::Status(token.error());
       },
       "Get"},
      {"store", [&] { return Store(keyring, "a", "r"); }, "OpenSession"},
      {"clear", [&] { return Clear(keyring); }, "Get"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const errors::Status result = c.op();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), std::string("call ") + c.member + ": connection timed out");
    EXPECT_EQ(result.error().kind(), errors::Kind::Os);
    EXPECT_EQ(result.error().osErrno(), ETIMEDOUT);
    auto first = m_service->nextCall(5s);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(*first, c.member);
    EXPECT_FALSE(m_service->nextCall(500ms).ok()) << "a further call after the time-out";
  }
}

TEST_F(UnansweredKeyring, CancellationEndsTheWaitForAReply) {
  cancel::Context ctx;
  SecretServiceKeyring keyring(*m_bus, &ctx);
  std::thread canceller([&] {
    // Once the service has the call (10 s at most), the run is cancelled.
    auto asked = m_service->nextCall(10s);
    EXPECT_TRUE(asked.ok());
    ctx.cancel();
  });
  auto token = AccessToken(keyring);
  canceller.join();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message(), "call Get: interrupted");
  EXPECT_EQ(token.error().kind(), errors::Kind::Os);
  EXPECT_TRUE(errors::is(token.error(), cancel::ErrCancelled));
}

}  // namespace
}  // namespace sorvo::credentials
