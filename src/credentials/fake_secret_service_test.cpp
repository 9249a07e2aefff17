// The store against a scripted Secret Service: prompts, collections, error
// replies and the exact calls made.
#include "support/fake_secret_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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
  // The prompt is a wait for the user, not a request: it ends as the plain
  // cancellation, as other waits do.
  EXPECT_TRUE(stored.error().sameAs(cancel::ErrCancelled)) << stored.error().message();
  // The session is still closed; a cancelled run sends Close without
  // waiting for the answer, so it may reach the service a moment later.
  auto last = [&] {
    const auto calls = fake.service->calls();
    return calls.empty() ? std::string() : calls.back();
  };
  for (int i = 0; i < 1000 && last().rfind("Close ", 0) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(last(), "Close /org/freedesktop/secrets/session/1");
}

// A client of the bus other than the store: forges signals and watches the
// prompt's Completed signals go by.
struct Bystander {
  explicit Bystander(const std::string& address) {
    auto connected = Bus::connect(address);
    if (!connected.ok()) {
      ADD_FAILURE() << connected.error().message();
      return;
    }
    bus = std::move(*connected);
  }

  // Receives every Completed on `promptPath`, whoever sends it.
  void watch(const std::string& promptPath) {
    const std::string rule =
        "type='signal',interface='org.freedesktop.Secret.Prompt',member='Completed',path='" +
        promptPath + "'";
    auto onCompleted = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
      const char* sender = sd_bus_message_get_sender(m);
      static_cast<std::vector<std::string>*>(userdata)->push_back(sender ? sender : "");
      return 0;
    };
    sd_bus_slot* raw = nullptr;
    ASSERT_GE(sd_bus_add_match(bus->get(), &raw, rule.c_str(), onCompleted, &senders), 0);
    slot.reset(raw);
  }

  // Emits Completed on `promptPath` as if the user had unlocked the login
  // collection.
  void forgeCompleted(const std::string& promptPath) {
    sd_bus_message* raw = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(bus->get(), &raw, promptPath.c_str(),
                                        "org.freedesktop.Secret.Prompt", "Completed"),
              0);
    MessagePtr m(raw);
    int r = sd_bus_message_append(m.get(), "b", 0);
    if (r >= 0) r = sd_bus_message_open_container(m.get(), 'v', "ao");
    if (r >= 0) r = sd_bus_message_append(m.get(), "ao", 1, kLoginCollection);
    if (r >= 0) r = sd_bus_message_close_container(m.get());
    if (r >= 0) r = sd_bus_send(bus->get(), m.get(), nullptr);
    if (r >= 0) r = sd_bus_flush(bus->get());
    ASSERT_GE(r, 0);
  }

  // Dispatches incoming signals until one came from `sender` (10 s at most).
  bool awaitSignalFrom(const std::string& sender) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::find(senders.begin(), senders.end(), sender) == senders.end()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const int r = sd_bus_process(bus->get(), nullptr);
      if (r < 0) return false;
      if (r == 0 && sd_bus_wait(bus->get(), 100000) < 0) return false;
    }
    return true;
  }

  std::string uniqueName() const {
    const char* name = nullptr;
    return sd_bus_get_unique_name(bus->get(), &name) >= 0 && name ? name : "";
  }

  std::unique_ptr<Bus> bus;
  SlotPtr slot;
  std::vector<std::string> senders;
};

// A Completed signal on the prompt's path from another client of the bus is
// no answer. The service holds the prompt until the forgery has reached the
// bus, then dismisses it: a store that ignored the forgery sees only the
// dismissal, one that believed it goes on to CreateItem.
TEST(FakeSecretService, OnlyTheServiceCanCompleteAPrompt) {
  cancel::Context ctx;
  Fake fake({"--locked", "--unlock-prompt=dismiss", "--hold-prompts"}, &ctx);
  ASSERT_TRUE(fake.ok());
  auto stored = std::async(std::launch::async, [&] { return Store(*fake.store, "a", "r"); });
  // Whatever happens below, the store stops waiting before the test ends.
  struct CancelOnExit {
    cancel::Context& ctx;
    ~CancelOnExit() { ctx.cancel(); }
  } cancelOnExit{ctx};
  // Once Prompt has been called, the store's match rule is in place.
  std::string prompt;
  for (int i = 0; i < 1000 && prompt.empty(); ++i) {
    for (const auto& call : fake.service->calls()) {
      if (call.rfind("Prompt ", 0) == 0) prompt = call.substr(7, call.find(' ', 7) - 7);
    }
    if (prompt.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Bystander forger(fake.service->busAddress());
  Bystander watcher(fake.service->busAddress());
  if (!prompt.empty() && forger.bus && watcher.bus) {
    watcher.watch(prompt);
    forger.forgeCompleted(prompt);
    // Seen by the watcher, the forgery has been routed to every client of
    // the bus, the store included; the dismissal comes after it.
    EXPECT_TRUE(watcher.awaitSignalFrom(forger.uniqueName())) << "the forged signal never came";
    auto release = watcher.bus->newMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                              "org.sorvo.Test", "ReleasePrompts");
    ASSERT_TRUE(release.ok());
    auto released = watcher.bus->call(release->get(), "ReleasePrompts");
    EXPECT_TRUE(released.ok()) << released.error().message();
  } else {
    ADD_FAILURE() << "no prompt to forge an answer for";
  }
  if (stored.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ctx.cancel();
    ADD_FAILURE() << "the store was still waiting for the prompt";
  }
  const errors::Status result = stored.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), kUnlockFailure);
  EXPECT_FALSE(hasCall(fake.service->calls(), "CreateItem"));
}

}  // namespace
}  // namespace sorvo::credentials
