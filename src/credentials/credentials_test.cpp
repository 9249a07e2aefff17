/*
 * Checks the token rules without a real keyring or session bus. Most tests hand a strict mock
 * keyring to the free functions and set SORVO_TOKEN in the process environment through ScopedEnv.
 * The SessionStore tests instead pass in a map of variables whose bus address leads nowhere, so
 * the outcome shows whether the bus was needed. Errors are compared by identity or searched for in
 * the chain, which tells a translated error from one passed through.
 */
#include "credentials/credentials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "cancel/context.hpp"
#include "credentials/session_store.hpp"
#include "errors/error.hpp"

namespace sorvo::credentials {
namespace {

using ::testing::Return;
using ::testing::StrictMock;

// Sets (or unsets) an environment variable for one test.
class ScopedEnv {
 public:
  // An empty string and nullopt differ here: the first leaves the variable set but empty, the
  // second removes it.
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    // Copied into a string because the setenv or unsetenv below may invalidate the pointer from
    // getenv.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive this
  // object; the tests pass string literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

class MockKeyring : public Keyring {
 public:
  MOCK_METHOD(errors::Result<std::string>, get, (const std::string&, const std::string&),
              (override));
  MOCK_METHOD(errors::Status, set, (const std::string&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(errors::Status, remove, (const std::string&, const std::string&), (override));
};

// Two layers of wrapping, so code that compared just the outermost error with ErrNotFound would
// miss it.
errors::Result<std::string> notFoundDeepInChain() {
  return errors::wrap("lookup: ", errors::wrap("search: ", ErrNotFound));
}

TEST(CredentialsEnvironment, TokenFromEnvironmentNeverTouchesTheKeyring) {
  ScopedEnv token("SORVO_TOKEN", "env-token");
  // No expectations are set, so any keyring call fails the test.
  StrictMock<MockKeyring> keyring;
  EXPECT_EQ(FromEnv(), "env-token");
  auto access = AccessToken(keyring);
  ASSERT_TRUE(access.ok());
  EXPECT_EQ(*access, "env-token");
}

// An environment of the test's own, as SessionStore reads it.
process::LookupEnv variables(std::map<std::string, std::string> vars) {
  // The lambda owns the map, so the lookup stays valid after this function returns. An unknown
  // name gives an empty string, as an unset variable would.
  return [vars = std::move(vars)](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it != vars.end() ? it->second : std::string();
  };
}

// Well formed, but with no socket at that path, so connecting fails with ENOENT.
constexpr const char* kDeadBus = "unix:path=/nonexistent/sorvo-test-bus";

TEST(CredentialsEnvironment, TokenFromEnvironmentNeedsNoSessionBus) {
  SessionStore store(
      variables({{"SORVO_TOKEN", "env-token"}, {"DBUS_SESSION_BUS_ADDRESS", kDeadBus}}));
  cancel::Context ctx;
  EXPECT_EQ(store.FromEnv(), "env-token");
  auto access = store.AccessToken(ctx);
  ASSERT_TRUE(access.ok()) << access.error().message();
  EXPECT_EQ(*access, "env-token");
}

TEST(CredentialsEnvironment, RefreshTokenIgnoresTheEnvironment) {
  ScopedEnv token("SORVO_TOKEN", "env-token");
  StrictMock<MockKeyring> keyring;
  EXPECT_CALL(keyring, get("sorvo-cli", "refresh_token"))
      .WillOnce(Return(std::string("stored-refresh")));
  auto refresh = RefreshToken(keyring);
  ASSERT_TRUE(refresh.ok());
  EXPECT_EQ(*refresh, "stored-refresh");
}

TEST(CredentialsEnvironment, EmptyVariableFallsBackToTheKeyring) {
  // Set but empty, unlike the nullopt cases below.
  ScopedEnv token("SORVO_TOKEN", "");
  StrictMock<MockKeyring> keyring;
  EXPECT_CALL(keyring, get("sorvo-cli", "access_token"))
      .WillOnce(Return(std::string("stored-access")));
  EXPECT_EQ(FromEnv(), "");
  auto access = AccessToken(keyring);
  ASSERT_TRUE(access.ok());
  EXPECT_EQ(*access, "stored-access");
}

TEST(CredentialsRules, NotFoundAnywhereInTheChainMeansNotLoggedIn) {
  ScopedEnv token("SORVO_TOKEN", std::nullopt);
  StrictMock<MockKeyring> keyring;
  EXPECT_CALL(keyring, get("sorvo-cli", "access_token")).WillOnce(Return(notFoundDeepInChain()));
  // Strict mock: the access token's absence must not stop the separate refresh lookup, and each
  // entry is read exactly once.
  EXPECT_CALL(keyring, get("sorvo-cli", "refresh_token")).WillOnce(Return(notFoundDeepInChain()));
  auto access = AccessToken(keyring);
  auto refresh = RefreshToken(keyring);
  ASSERT_FALSE(access.ok());
  ASSERT_FALSE(refresh.ok());
  EXPECT_TRUE(access.error().sameAs(ErrNotLoggedIn));
  EXPECT_TRUE(refresh.error().sameAs(ErrNotLoggedIn));
}

TEST(CredentialsRules, OtherReadFailuresPassUnchanged) {
  ScopedEnv token("SORVO_TOKEN", std::nullopt);
  StrictMock<MockKeyring> keyring;
  // Kept in a variable so that the returned error can be compared with this very one, not just by
  // its text.
  const errors::Error failure = errors::message("failed to unlock correct collection 'x'");
  EXPECT_CALL(keyring, get("sorvo-cli", "access_token")).WillOnce(Return(failure));
  auto access = AccessToken(keyring);
  ASSERT_FALSE(access.ok());
  EXPECT_TRUE(access.error().sameAs(failure));
}

TEST(CredentialsRules, StoreWritesAccessThenRefreshAndStopsAtTheFirstFailure) {
  {
    // With InSequence, writing the refresh token first would fail; without it, gmock would accept
    // either order.
    StrictMock<MockKeyring> keyring;
    ::testing::InSequence order;
    EXPECT_CALL(keyring, set("sorvo-cli", "access_token", "a")).WillOnce(Return(errors::Status{}));
    EXPECT_CALL(keyring, set("sorvo-cli", "refresh_token", "r")).WillOnce(Return(errors::Status{}));
    EXPECT_TRUE(Store(keyring, "a", "r").ok());
  }
  {
    // There is no expectation for refresh_token, so a second write after the failure would fail
    // the test.
    StrictMock<MockKeyring> keyring;
    const errors::Error failure = errors::message("locked");
    EXPECT_CALL(keyring, set("sorvo-cli", "access_token", "a")).WillOnce(Return(failure));
    auto stored = Store(keyring, "a", "r");
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(stored.error().sameAs(failure));
  }
}

TEST(CredentialsRules, ClearIgnoresMissingEntriesButStopsAtOtherFailures) {
  {
    StrictMock<MockKeyring> keyring;
    // One entry reports the bare ErrNotFound and the other a wrapped one; both must count as
    // already deleted.
    EXPECT_CALL(keyring, remove("sorvo-cli", "access_token")).WillOnce(Return(ErrNotFound));
    EXPECT_CALL(keyring, remove("sorvo-cli", "refresh_token"))
        .WillOnce(Return(errors::wrap("delete: ", ErrNotFound)));
    EXPECT_TRUE(Clear(keyring).ok());
  }
  {
    StrictMock<MockKeyring> keyring;
    const errors::Error failure = errors::message("org.freedesktop.DBus.Error.AccessDenied");
    // Only the access entry may be tried: a remove of refresh_token would be an unexpected call.
    EXPECT_CALL(keyring, remove("sorvo-cli", "access_token")).WillOnce(Return(failure));
    auto cleared = Clear(keyring);
    ASSERT_FALSE(cleared.ok());
    EXPECT_TRUE(cleared.error().sameAs(failure));
  }
}

TEST(CredentialsNoBus, UnreachableSessionBusIsAnOsError) {
  // SORVO_TOKEN is left out of the map, so AccessToken below cannot stop at the environment and
  // has to try the bus.
  SessionStore store(variables({{"DBUS_SESSION_BUS_ADDRESS", kDeadBus}}));
  cancel::Context ctx;
  auto refresh = store.RefreshToken(ctx);
  ASSERT_FALSE(refresh.ok());
  // Searches the chain, so the check holds even if context was wrapped around the Os error.
  const errors::Error* os = errors::find(refresh.error(), errors::Kind::Os);
  ASSERT_NE(os, nullptr) << refresh.error().message();
  EXPECT_EQ(os->osErrno(), ENOENT);
  // A bus that cannot be reached says nothing about stored tokens, so it must not look like a
  // missing login.
  EXPECT_FALSE(errors::is(refresh.error(), ErrNotLoggedIn));
  auto access = store.AccessToken(ctx);
  ASSERT_FALSE(access.ok());
  EXPECT_NE(errors::find(access.error(), errors::Kind::Os), nullptr);
}

}  // namespace
}  // namespace sorvo::credentials
