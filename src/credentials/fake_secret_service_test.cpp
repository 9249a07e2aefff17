// The store against a scripted Secret Service: prompts, collections, error
// replies and the exact calls made.
#include "support/fake_secret_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "cancel/context.hpp"
#include "credentials/bus.hpp"
#include "credentials/credentials.hpp"
#include "credentials/secret_service.hpp"

namespace sorvo::credentials {
namespace {

using support::FakeSecretService;
using ::testing::ElementsAre;

// One fake service (with the given options) and a store connected to it.
struct Fake {
  explicit Fake(const std::vector<std::string>& options, const cancel::Context* ctx = nullptr) {
    ::unsetenv("SORVO_TOKEN");
    auto started = FakeSecretService::start(options);
    if (!started.ok()) {
      ADD_FAILURE() << started.error().message();
      return;
    }
    service = std::move(*started);
    auto connected = Bus::connect(service->busAddress());
    if (!connected.ok()) {
      ADD_FAILURE() << connected.error().message();
      return;
    }
    bus = std::move(*connected);
    store = std::make_unique<SecretServiceKeyring>(*bus, ctx);
  }
  bool ok() const { return store != nullptr; }

  std::unique_ptr<FakeSecretService> service;
  std::unique_ptr<Bus> bus;
  std::unique_ptr<SecretServiceKeyring> store;
};

constexpr const char* kLoginUnlock =
    R"(Unlock /org/freedesktop/secrets ["/org/freedesktop/secrets/collection/login"])";
constexpr const char* kCollections =
    R"(Get /org/freedesktop/secrets "org.freedesktop.Secret.Service" "Collections")";
constexpr const char* kOpenSession = R"(OpenSession /org/freedesktop/secrets "plain" "")";
constexpr const char* kUnlockFailure =
    "failed to unlock correct collection '/org/freedesktop/secrets/collection/login'";

std::string createItem(const std::string& user, const std::string& session,
                       const std::string& hexValue) {
  return R"(CreateItem /org/freedesktop/secrets/collection/login {"org.freedesktop.Secret.Item.Attributes": {"service": "sorvo-cli", "username": ")" +
         user + R"("}, "org.freedesktop.Secret.Item.Label": "Password for ')" + user +
         R"(' on 'sorvo-cli'"} (")" + session + R"(", x"", x")" + hexValue +
         R"(", "text/plain; charset=utf8") true)";
}

std::string search(const std::string& user) {
  return R"(SearchItems /org/freedesktop/secrets/collection/login {"service": "sorvo-cli", "username": ")" +
         user + R"("})";
}

bool hasCall(const std::vector<std::string>& calls, const std::string& prefix) {
  for (const auto& c : calls) {
    if (c.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(FakeSecretService, StoreReadAndClearMakeExactlyTheseCalls) {
  Fake fake({});
  ASSERT_TRUE(fake.ok());
  ASSERT_TRUE(Store(*fake.store, "a", "r").ok());
  auto access = AccessToken(*fake.store);
  ASSERT_TRUE(access.ok()) << access.error().message();
  EXPECT_EQ(*access, "a");
  ASSERT_TRUE(Clear(*fake.store).ok());

  // Object paths count up across sessions, items and prompts.
  // clang-format off
  EXPECT_THAT(fake.service->calls(), ElementsAre(
      // Store: the access token, then the refresh token.
      kOpenSession, kCollections, kLoginUnlock,
      createItem("access_token", "/org/freedesktop/secrets/session/1", "61"),
      "Close /org/freedesktop/secrets/session/1",
      kOpenSession, kCollections, kLoginUnlock,
      createItem("refresh_token", "/org/freedesktop/secrets/session/3", "72"),
      "Close /org/freedesktop/secrets/session/3",
      // AccessToken: find the item, then read it in a session of its own.
      kCollections, kLoginUnlock, search("access_token"),
      kOpenSession,
      R"(Unlock /org/freedesktop/secrets ["/org/freedesktop/secrets/item/2"])",
      R"(GetSecret /org/freedesktop/secrets/item/2 "/org/freedesktop/secrets/session/5")",
      "Close /org/freedesktop/secrets/session/5",
      // Clear: no sessions.
      kCollections, kLoginUnlock, search("access_token"),
      "Delete /org/freedesktop/secrets/item/2",
      kCollections, kLoginUnlock, search("refresh_token"),
      "Delete /org/freedesktop/secrets/item/4"));
  // clang-format on
}

TEST(FakeSecretService, CollectionIsLoginWhenListedElseTheDefaultAlias) {
  struct Case {
    std::vector<std::string> options;
    std::string collection;
  };
  const Case cases[] = {
      {{}, kLoginCollection},
      {{"--no-login"}, kDefaultCollection},
      {{"--fail=Get=org.freedesktop.DBus.Error.Failed:no properties"}, kDefaultCollection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "login listed" : c.options[0]);
    Fake fake(c.options);
    ASSERT_TRUE(fake.ok());
    auto stored = Store(*fake.store, "a", "r");
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    auto refresh = RefreshToken(*fake.store);
    ASSERT_TRUE(refresh.ok()) << refresh.error().message();
    EXPECT_EQ(*refresh, "r");
    const auto calls = fake.service->calls();
    EXPECT_TRUE(hasCall(calls, "Unlock /org/freedesktop/secrets [\"" + c.collection + "\"]"));
    EXPECT_TRUE(hasCall(calls, "CreateItem " + c.collection + " "));
    EXPECT_TRUE(hasCall(calls, "SearchItems " + c.collection + " "));
  }
}

TEST(FakeSecretService, UnlockPromptOutcomes) {
  struct Case {
    std::vector<std::string> options;
    std::string failure;  // empty: the store works
  };
  const Case cases[] = {
      {{"--locked"}, ""},
      {{"--locked", "--early"}, ""},
      {{"--locked", "--unlock-prompt=dismiss"}, kUnlockFailure},
      {{"--locked", "--unlock-prompt=other"}, kUnlockFailure},
      // Any single unlocked path satisfies a request for the default alias.
      {{"--locked", "--no-login", "--unlock-prompt=other"}, ""},
      {{"--locked", "--no-login", "--unlock-prompt=dismiss"},
       "failed to unlock correct collection '/org/freedesktop/secrets/aliases/default'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    Fake fake(c.options);
    ASSERT_TRUE(fake.ok());
    auto stored = Store(*fake.store, "a", "r");
    const auto calls = fake.service->calls();
    EXPECT_TRUE(hasCall(calls, "Prompt /org/freedesktop/secrets/prompt/2 \"\""));
    if (c.failure.empty()) {
      ASSERT_TRUE(stored.ok()) << stored.error().message();
      auto access = AccessToken(*fake.store);
      ASSERT_TRUE(access.ok()) << access.error().message();
      EXPECT_EQ(*access, "a");
    } else {
      ASSERT_FALSE(stored.ok());
      EXPECT_EQ(stored.error().message(), c.failure);
      EXPECT_EQ(calls.back(), "Close /org/freedesktop/secrets/session/1");
    }
  }
}

TEST(FakeSecretService, CreateAndDeletePromptsAreRun) {
  Fake fake({"--create-prompt", "--delete-prompt"});
  ASSERT_TRUE(fake.ok());
  ASSERT_TRUE(Store(*fake.store, "a", "r").ok());
  auto items = fake.service->items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  EXPECT_EQ(items->size(), 2u);
  auto cleared = Clear(*fake.store);
  ASSERT_TRUE(cleared.ok()) << cleared.error().message();
  items = fake.service->items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  EXPECT_TRUE(items->empty());
}

TEST(FakeSecretService, ErrorRepliesBecomeTheirTextOrElseTheirName) {
  enum Op { kStore, kAccess, kClear };
  struct Case {
    std::string fail;
    Op op;
    std::string message;
  };
  const Case cases[] = {
      {"OpenSession=org.freedesktop.Secret.Error.Broken:the keyring broke", kStore,
       "the keyring broke"},
      {"CreateItem=org.freedesktop.Secret.Error.Broken", kStore,
       "org.freedesktop.Secret.Error.Broken"},
      {"SearchItems=org.freedesktop.DBus.Error.AccessDenied:denied", kAccess, "denied"},
      {"GetSecret=org.freedesktop.Secret.Error.NoSession", kAccess,
       "org.freedesktop.Secret.Error.NoSession"},
      {"Delete=org.example.Error.Oops:cannot delete", kClear, "cannot delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    Fake fake({"--fail=" + c.fail});
    ASSERT_TRUE(fake.ok());
    if (c.op != kStore) {
      ASSERT_TRUE(Store(*fake.store, "a", "r").ok());
    }
    const errors::Status result = [&]() -> errors::Status {
      if (c.op == kStore) return Store(*fake.store, "a", "r");
      if (c.op == kClear) return Clear(*fake.store);
      auto access = AccessToken(*fake.store);
      return access.ok() ? errors::Status{} : errors::Status(access.error());
    }();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(result.error().kind(), errors::Kind::Message);
    EXPECT_FALSE(errors::is(result.error(), ErrNotLoggedIn));
  }
}

TEST(FakeSecretService, SessionIsClosedWhenTheCallAfterOpeningFails) {
  for (const char* member : {"CreateItem", "GetSecret"}) {
    SCOPED_TRACE(member);
    Fake fake({std::string("--fail=") + member + "=org.example.Error.Oops"});
    ASSERT_TRUE(fake.ok());
    auto stored = Store(*fake.store, "a", "r");
    if (std::string(member) == "GetSecret") {
      ASSERT_TRUE(stored.ok());
      ASSERT_FALSE(AccessToken(*fake.store).ok());
    } else {
      ASSERT_FALSE(stored.ok());
    }
    const auto calls = fake.service->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].substr(0, std::string(member).size()), member);
    EXPECT_EQ(calls.back().rfind("Close /org/freedesktop/secrets/session/", 0), 0u) << calls.back();
  }
}

TEST(FakeSecretService, CancellingTheRunEndsAPendingPrompt) {
  cancel::Context ctx;
  Fake fake({"--locked", "--unlock-prompt=never"}, &ctx);
  ASSERT_TRUE(fake.ok());
  std::thread canceller([&] {
    // Cancel once the prompt is showing (bounded: 10 s at most).
    for (int i = 0; i < 1000 && !hasCall(fake.service->calls(), "Prompt "); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ctx.cancel();
  });
  auto stored = Store(*fake.store, "a", "r");
  canceller.join();
  ASSERT_FALSE(stored.ok());
  EXPECT_TRUE(errors::is(stored.error(), cancel::ErrCancelled));
  EXPECT_EQ(fake.service->calls().back(), "Close /org/freedesktop/secrets/session/1");
}

// Another client of the bus emits Completed on the pending prompt's path, as
// if the user had unlocked the keyring.
void forgeCompleted(const std::string& busAddress, const std::string& promptPath) {
  const std::string script =
      "import sys, dbus, dbus.lowlevel\n"
      "bus = dbus.bus.BusConnection(sys.argv[1])\n"
      "m = dbus.lowlevel.SignalMessage(sys.argv[2], 'org.freedesktop.Secret.Prompt', 'Completed')\n"
      "m.append(False, dbus.Array([dbus.ObjectPath("
      "'/org/freedesktop/secrets/collection/login')], signature='o', variant_level=1),"
      " signature='bv')\n"
      "bus.send_message(m)\n"
      "bus.flush()\n";
  auto sent = support::outputOf({"/usr/bin/python3", "-c", script, busAddress, promptPath},
                                support::cleanEnvironment({}), std::chrono::seconds(20));
  ASSERT_TRUE(sent.ok()) << sent.error().message();
}

TEST(FakeSecretService, OnlyTheServiceCanCompleteAPrompt) {
  cancel::Context ctx;
  Fake fake({"--locked", "--unlock-prompt=never"}, &ctx);
  ASSERT_TRUE(fake.ok());
  std::thread forger([&] {
    std::string prompt;
    for (int i = 0; i < 1000 && prompt.empty(); ++i) {
      for (const auto& call : fake.service->calls()) {
        if (call.rfind("Prompt ", 0) == 0) prompt = call.substr(7, call.find(' ', 7) - 7);
      }
      if (prompt.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!prompt.empty()) forgeCompleted(fake.service->busAddress(), prompt);
    // Time for a store that trusted the forgery to go on to CreateItem.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ctx.cancel();
  });
  auto stored = Store(*fake.store, "a", "r");
  forger.join();
  ASSERT_FALSE(stored.ok());
  EXPECT_TRUE(errors::is(stored.error(), cancel::ErrCancelled)) << stored.error().message();
  EXPECT_FALSE(hasCall(fake.service->calls(), "CreateItem"));
}

}  // namespace
}  // namespace sorvo::credentials
