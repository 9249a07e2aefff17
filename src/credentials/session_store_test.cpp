// The store of a run against two scripted Secret Services at once.
#include "credentials/session_store.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_secret_service.hpp"

namespace sorvo::credentials {
namespace {

using support::FakeSecretService;

TEST(SessionStore, EachStoreKeepsToTheBusItsEnvironmentNamed) {
  auto first = FakeSecretService::start({"--seed=access_token=first"});
  auto second = FakeSecretService::start({"--seed=access_token=second"});
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(second.ok()) << second.error().message();

  std::map<std::string, std::string> vars{{"DBUS_SESSION_BUS_ADDRESS", (*first)->busAddress()}};
  auto lookup = [&vars](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it != vars.end() ? it->second : std::string();
  };
  cancel::Context ctx;
  SessionStore one(lookup);
  auto fromFirst = one.AccessToken(ctx);
  ASSERT_TRUE(fromFirst.ok()) << fromFirst.error().message();
  EXPECT_EQ(*fromFirst, "first");

  // A later store follows the environment as it is now; the earlier one
  // keeps its connection for its own lifetime.
  vars["DBUS_SESSION_BUS_ADDRESS"] = (*second)->busAddress();
  SessionStore two(lookup);
  auto fromSecond = two.AccessToken(ctx);
  ASSERT_TRUE(fromSecond.ok()) << fromSecond.error().message();
  EXPECT_EQ(*fromSecond, "second");
  auto again = one.AccessToken(ctx);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(*again, "first");
}

}  // namespace
}  // namespace sorvo::credentials
