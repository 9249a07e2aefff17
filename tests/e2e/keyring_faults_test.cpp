// What the keyrings users really have do beyond gnome-keyring's usual
// answers: a user who says no in the provider's dialog, a provider that dies
// with its dialog open, a Ctrl-C in the middle of a token refresh, and a
// provider with no collection yet. A scripted Secret Service plays each.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_secret_service.hpp"
#include "support/http_service.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/sign_in.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Reply;

const Reply kNewPair{200, R"({"access_token":"acc-2","refresh_token":"ref-2"})"};
const Reply kExpired{401, R"({"code":"token_expired"})"};
constexpr const char* kUser = R"({"id":"u1","name":"Ada Lovelace","email":"ada@x.test"})";
constexpr const char* kLeft =
    "sorvo: the Secret Service left the session bus while its prompt was open\n";

const std::vector<std::string> kSignedIn = {"--seed=access_token=acc-1",
                                            "--seed=refresh_token=ref-1"};
const std::map<std::string, std::string> kOldPair = {{"access_token", "acc-1"},
                                                     {"refresh_token", "ref-1"}};
const std::map<std::string, std::string> kNothing;

std::vector<std::string> with(std::vector<std::string> options, const std::string& more) {
  options.push_back(more);
  return options;
}

// Routes a run needs, by the command it runs.
void routesFor(support::HttpService& svc, const std::string& command) {
  if (command == "login") {
    support::onDeviceSignIn(svc, "acc-2", "ref-2");
  } else if (command == "logout") {
    svc.on("POST", "/auth/logout", Reply{200, "{}"});
  }
}

class KeyringFaults : public ::testing::Test {
 protected:
  void startKeyring(const std::vector<std::string>& options) {
    auto started = support::FakeSecretService::start(options);
    ASSERT_TRUE(started.ok()) << started.error().message();
    m_keyring = std::move(*started);
    m_busAddress = m_keyring->busAddress();
  }

  support::ProcessOptions sorvo(std::vector<std::string> args, const std::string& apiBase) const {
    return {.program = support::sorvoBinary(),
            .args = std::move(args),
            .env = {{"HOME", m_home.string()},
                    {"PATH", "/usr/bin:/bin"},
                    {"SORVO_API_BASE", apiBase},
                    {"DBUS_SESSION_BUS_ADDRESS", m_busAddress}},
            .timeout = 30s};
  }

  // The secrets the keyring holds, by user name.
  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> secrets;
    auto items = m_keyring->items();
    EXPECT_TRUE(items.ok()) << items.error().message();
    if (items.ok()) {
      for (const auto& item : *items) secrets[item.attributes.at("username")] = item.secret;
    }
    return secrets;
  }

  // Waits (20 s at most) until the keyring has been sent a call starting with `prefix`.
  bool awaitCall(const std::string& prefix) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& call : m_keyring->calls()) {
        if (call.rfind(prefix, 0) == 0) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  fs::path configPath() const { return m_home / ".config" / "sorvo" / "config.toml"; }

  support::TestDirectory m_dir{"sorvo-keyring-faults"};
  const fs::path m_home = m_dir.path();
  std::unique_ptr<support::FakeSecretService> m_keyring;
  std::string m_busAddress;
};

// A Deny in the provider's dialog leaves the keyring as it was: the command
// fails and claims nothing. After a refresh the new pair is lost, so the
// first 401 is what the command reports.
TEST_F(KeyringFaults, ADismissedCreationOrDeletionPromptIsAFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string command;
    int status;
    std::string out;
    std::string err;
    std::map<std::string, std::string> stored;
  };
  const Case cases[] = {
      {"login",
       {"--create-prompt=dismiss"},
       "login",
       1,
       support::kDeviceSignInLines,
       "sorvo: failed to store 'access_token' in the keyring: the prompt was dismissed\n",
       kNothing},
      {"logout", with(kSignedIn, "--delete-prompt=dismiss"), "logout", 1, "",
       "sorvo: failed to delete 'access_token' from the keyring: the prompt was dismissed\n",
       kOldPair},
      {"store after a refresh", with(kSignedIn, "--create-prompt=dismiss"), "status", 2, "",
       "sorvo: token_expired (HTTP 401)\n", kOldPair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startKeyring(c.options);
    support::HttpService svc;
    routesFor(svc, c.command);
    if (c.command == "status") {
      svc.on("GET", "/user", kExpired);
      svc.on("POST", "/auth/refresh-token", kNewPair);
    }
    fs::create_directories(configPath().parent_path());
    m_dir.write(".config/sorvo/config.toml", "[context]\nproject_id = 'P1'\n");
    const auto r = support::runProgram(sorvo({"auth", c.command}, svc.baseUrl()));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(stored(), c.stored);
    // A logout that could not delete the tokens keeps the configuration.
    EXPECT_TRUE(fs::exists(configPath()));
    // The refreshed token was never used: its pair is not in the keyring.
    EXPECT_EQ(svc.callCount("GET", "/user"), c.command == "status" ? 1u : 0u);
  }
}

// Killed with its dialog open, or no longer owning the Secret Service's name,
// a provider will not complete the prompt: the run ends at once instead of
// waiting for ever.
TEST_F(KeyringFaults, AProviderThatLeavesUnderAPromptEndsTheWait) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string command;
    std::string out;
  };
  const Case cases[] = {
      {"unlocking", with(with(kSignedIn, "--locked"), "--unlock-prompt=vanish"), "status", ""},
      {"creating", {"--create-prompt=vanish"}, "login", support::kDeviceSignInLines},
      {"deleting", with(kSignedIn, "--delete-prompt=vanish"), "logout", ""},
      // Still connected, but no longer the Secret Service.
      {"unlocking, the name given up", with(with(kSignedIn, "--locked"), "--unlock-prompt=release"),
       "status", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startKeyring(c.options);
    support::HttpService svc;
    routesFor(svc, c.command);
    const auto r = support::runProgram(sorvo({"auth", c.command}, svc.baseUrl()));
    EXPECT_FALSE(r.timedOut) << "still waiting for the prompt";
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kLeft);
  }
}

// Ctrl-C while the token is being renewed stops the run; it is no sign that
// the login has gone, so it is not reported as the 401 (status 2) that would
// send a script to `auth login`. It ends as the same interruption would
// anywhere else: a call or request cut off is status 3, the wait for the
// user at a prompt status 1.
TEST_F(KeyringFaults, CtrlCDuringATokenRefreshIsTheInterruption) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool holdRefresh;         // the service keeps the refresh answer back
    std::string awaitedCall;  // else the run is interrupted once the keyring has this call
    int status;
    std::string err;  // "%s" stands for the service's base URL
  };
  const Case cases[] = {
      {"storing the new pair", with(kSignedIn, "--stall=CreateItem"), false, "CreateItem ", 3,
       "sorvo: call CreateItem: interrupted\n"},
      {"at the store's prompt", with(kSignedIn, "--create-prompt=never"), false, "Prompt ", 1,
       "sorvo: interrupted\n"},
      {"the refresh request", kSignedIn, true, "", 3,
       "sorvo: Post \"%s/auth/refresh-token\": interrupted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startKeyring(c.options);
    support::HttpService svc;
    svc.on("GET", "/user", kExpired);
    Reply refresh = kNewPair;
    // Held until the service shuts down at the end of the case.
    if (c.holdRefresh) refresh.delay = 120s;
    svc.on("POST", "/auth/refresh-token", refresh);
    support::Child child(sorvo({"auth", "status"}, svc.baseUrl()));
    if (c.holdRefresh) {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (svc.callCount("POST", "/auth/refresh-token") == 0 &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
    } else {
      EXPECT_TRUE(awaitCall(c.awaitedCall)) << "the keyring never had " << c.awaitedCall;
    }
    child.signal(SIGINT);
    const auto r = child.wait();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    std::string err = c.err;
    if (auto at = err.find("%s"); at != std::string::npos) err.replace(at, 2, svc.baseUrl());
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(stored(), kOldPair);
    EXPECT_EQ(svc.callCount("GET", "/user"), 1u);
  }
}

// Before the first wallet or database exists the provider has no collection
// and its default alias names none: a login makes the default collection and
// stores into it; nothing is found to read or delete.
TEST_F(KeyringFaults, WithoutAnyCollectionALoginCreatesTheDefaultOne) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"made at once", {"--no-collections"}, 0, ""},
      {"made after a prompt", {"--no-collections", "--collection-prompt"}, 0, ""},
      {"its prompt dismissed",
       {"--no-collections", "--collection-prompt=dismiss"},
       1,
       "sorvo: failed to create the default keyring: the prompt was dismissed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startKeyring(c.options);
    support::HttpService svc;
    routesFor(svc, "login");
    const auto r = support::runProgram(sorvo({"auth", "login"}, svc.baseUrl()));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out,
              std::string(support::kDeviceSignInLines) + (c.status == 0 ? "Logged in.\n" : ""));
    EXPECT_EQ(r.err, c.err);
    int created = 0;
    for (const auto& call : m_keyring->calls()) {
      if (call.rfind("CreateCollection ", 0) != 0) continue;
      ++created;
      EXPECT_EQ(
          call,
          R"(CreateCollection /org/freedesktop/secrets {"org.freedesktop.Secret.Collection.Label": "Default keyring"} "default")");
    }
    // The refresh token goes where the access token went.
    EXPECT_EQ(created, 1);
    auto items = m_keyring->items();
    ASSERT_TRUE(items.ok()) << items.error().message();
    ASSERT_EQ(items->size(), c.status == 0 ? 2u : 0u);
    for (const auto& item : *items) {
      EXPECT_EQ(item.collection.rfind("/org/freedesktop/secrets/collection/", 0), 0u)
          << item.collection;
    }
    if (c.status != 0) continue;
    svc.on("GET", "/user", Reply{200, kUser});
    const auto status = support::runProgram(sorvo({"auth", "status"}, svc.baseUrl()));
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(svc.requests("GET", "/user").at(0).header("Authorization"), "Bearer acc-2");
  }
}

TEST_F(KeyringFaults, WithoutAnyCollectionNobodyIsLoggedInAndLogoutSucceeds) {
  for (const support::AuthRun& c : support::kSignedOutRuns) {
    SCOPED_TRACE(c.command);
    startKeyring({"--no-collections"});
    support::HttpService svc;
    const auto r = support::runProgram(sorvo({"auth", c.command}, svc.baseUrl()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Reading makes nothing.
    for (const auto& call : m_keyring->calls()) {
      EXPECT_NE(call.rfind("CreateCollection", 0), 0u) << call;
    }
    EXPECT_TRUE(svc.requests().empty());
  }
}

// gnome-keyring's first start has no keyring either. Without a display its
// prompt for the new keyring's password cannot be shown and ends dismissed.
TEST_F(KeyringFaults, GnomeKeyringWithoutAKeyringYet) {
  auto keyring = support::TestKeyring::start(support::TestKeyring::Lock::NoKeyring);
  ASSERT_TRUE(keyring.ok()) << keyring.error().message();
  m_busAddress = (*keyring)->busAddress();
  auto cases = support::kSignedOutRuns;
  cases.push_back({"login", 1, support::kDeviceSignInLines,
                   "sorvo: failed to create the default keyring: the prompt was dismissed\n"});
  for (const support::AuthRun& c : cases) {
    SCOPED_TRACE(c.command);
    support::HttpService svc;
    if (c.command == "login") routesFor(svc, "login");
    const auto r = support::runProgram(sorvo({"auth", c.command}, svc.baseUrl()));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  auto items = (*keyring)->items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  EXPECT_TRUE(items->empty());
}

}  // namespace
}  // namespace sorvo
