// The Secret Service providers users really have: gnome-keyring, kwalletd5
// and KeePassXC, each real and on a private bus of the test's own, with its
// dialogs on a virtual display and answered by xdotool. One table of
// scenarios runs against each: sign in, status, a refresh, sign out, a
// locked store whose prompt is answered or dismissed, the provider killed
// under a prompt, and no collection at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "support/fake_secret_service.hpp"
#include "support/http_service.hpp"
#include "support/keepassxc.hpp"
#include "support/keyring.hpp"
#include "support/kwallet.hpp"
#include "support/process.hpp"
#include "support/sign_in.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

using namespace std::chrono_literals;
using support::Reply;

const char* const kUser = R"({"id":"u1","name":"Ada Lovelace","email":"ada@x.test"})";
const char* const kStatus =
    "Logged in as Ada Lovelace (ada@x.test)\nWorkspace: (not set)\nProject:   (not set)\n";

// A dialog of a provider and the keys that answer it.
struct Dialog {
  std::string title;  // a regular expression for the window's name (or class)
  std::string text;   // typed first (a password), may be empty
  std::string keys;   // then pressed
  support::VirtualDisplay::Match match = support::VirtualDisplay::Match::Name;
};

// What the scenarios need of a provider, whichever it is.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::vector<std::string> environment() const = 0;
  virtual errors::Result<std::vector<support::KeyringItem>> items() const = 0;
  // The display its dialogs appear on; null for a provider that shows none.
  virtual const support::VirtualDisplay* display() const { return nullptr; }
  // The dialog that asks whether sorvo may read or replace an item,
  // allowing or denying; none for a provider that does not ask.
  virtual std::optional<Dialog> accessDialog(bool /*allow*/) const { return std::nullopt; }
  // Locks the store; unlocking it next raises unlockDialog().
  virtual errors::Status lock() = 0;
  virtual Dialog unlockDialog(bool answer) const = 0;
  // The dialog that asks whether to make a new collection, dismissed.
  virtual Dialog refusedNewCollection() const { return {}; }
  // Kills the provider at once, as a crash would.
  virtual void kill() = 0;
};

// A provider played by one of the support fixtures.
template <class Fixture>
class FixtureProvider : public Provider {
 public:
  explicit FixtureProvider(std::unique_ptr<Fixture> fixture) : m_fixture(std::move(fixture)) {}
  std::vector<std::string> environment() const override { return m_fixture->environment(); }
  errors::Result<std::vector<support::KeyringItem>> items() const override {
    return m_fixture->items();
  }

 protected:
  std::unique_ptr<Fixture> m_fixture;
};

class KWalletProvider : public FixtureProvider<support::TestKWallet> {
 public:
  using FixtureProvider::FixtureProvider;
  const support::VirtualDisplay* display() const override { return &m_fixture->display(); }
  errors::Status lock() override { return m_fixture->lock(); }
  Dialog unlockDialog(bool answer) const override {
    if (answer) return {support::TestKWallet::kDialog, support::TestKWallet::kPassword, "Return"};
    return {support::TestKWallet::kDialog, "", "Escape"};
  }
  // Its wallet wizard, which takes a few seconds to appear and whose name
  // xdotool does not see.
  Dialog refusedNewCollection() const override {
    return {"^kwalletd5$", "", "Escape", support::VirtualDisplay::Match::Class};
  }
  void kill() override { m_fixture->kill(); }
};

class KeePassXCProvider : public FixtureProvider<support::TestKeePassXC> {
 public:
  using FixtureProvider::FixtureProvider;
  const support::VirtualDisplay* display() const override { return &m_fixture->display(); }
  std::optional<Dialog> accessDialog(bool allow) const override {
    return Dialog{"Access Request", "", allow ? "Return" : "Escape"};
  }
  errors::Status lock() override { return m_fixture->lock(); }
  Dialog unlockDialog(bool answer) const override {
    if (answer) return {"Unlock Database", support::TestKeePassXC::kPassword, "Return"};
    return {"Unlock Database", "", "Escape"};
  }
  Dialog refusedNewCollection() const override {
    return {"Create a new KeePassXC database", "", "Escape"};
  }
  void kill() override { m_fixture->kill(); }
};

class GnomeKeyringProvider : public FixtureProvider<support::TestKeyring> {
 public:
  using FixtureProvider::FixtureProvider;
  // Headless it can only be started locked (its unlock prompt is then
  // dismissed at once); the rows that need a prompt use the fake.
  errors::Status lock() override { return errors::message("gnome-keyring is not locked here"); }
  Dialog unlockDialog(bool) const override { return {}; }
  void kill() override {}
};

// A scripted Secret Service, for the rows gnome-keyring cannot show without
// a person: its prompts appear only through a prompter on a display, which a
// private bus cannot start, and it always has a login collection. Locking and
// killing are fixed by the script's options when it starts.
class FakeProvider : public FixtureProvider<support::FakeSecretService> {
 public:
  using FixtureProvider::FixtureProvider;
  errors::Status lock() override { return {}; }
  Dialog unlockDialog(bool) const override { return {}; }
  void kill() override {}
};

enum class Kind { GnomeKeyring, KWallet, KeePassXC };

std::string nameOf(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::GnomeKeyring:
      return "GnomeKeyring";
    case Kind::KWallet:
      return "KWallet";
    case Kind::KeePassXC:
      return "KeePassXC";
  }
  return "";
}

// The provider with a store sorvo can use, or with `empty` one that has no
// collection at all (KWallet before any wallet exists, KeePassXC with no
// database exposed).
errors::Result<std::unique_ptr<Provider>> startProvider(Kind kind, bool empty) {
  switch (kind) {
    case Kind::GnomeKeyring: {
      // It always has a login collection: the fake stands in when `empty`.
      if (empty) return errors::message("gnome-keyring always has a collection");
      SORVO_TRY_ASSIGN(auto gk, support::TestKeyring::start());
      return std::unique_ptr<Provider>(new GnomeKeyringProvider(std::move(gk)));
    }
    case Kind::KWallet: {
      SORVO_TRY_ASSIGN(auto kw,
                       support::TestKWallet::start(empty ? support::TestKWallet::Wallet::None
                                                         : support::TestKWallet::Wallet::Open));
      return std::unique_ptr<Provider>(new KWalletProvider(std::move(kw)));
    }
    case Kind::KeePassXC: {
      SORVO_TRY_ASSIGN(auto kp, support::TestKeePassXC::start(
                                    empty ? support::TestKeePassXC::Database::NotExposed
                                          : support::TestKeePassXC::Database::Exposed));
      return std::unique_ptr<Provider>(new KeePassXCProvider(std::move(kp)));
    }
  }
  return errors::message("no such provider");
}

class KeyringProviders : public ::testing::TestWithParam<Kind> {
 protected:
  void start(bool empty = false) {
    auto started = startProvider(GetParam(), empty);
    ASSERT_TRUE(started.ok()) << started.error().message();
    m_provider = std::move(*started);
  }
  void startFake(const std::vector<std::string>& options) {
    auto started = support::FakeSecretService::start(options);
    ASSERT_TRUE(started.ok()) << started.error().message();
    m_provider = std::make_unique<FakeProvider>(std::move(*started));
  }
  // A store that holds the pair acc-1/ref-1 and is locked: the next unlock
  // raises the provider's dialog. For gnome-keyring the fake stands in, its
  // unlock prompt ending as `fakePrompt` says (complete, dismiss, vanish).
  void startLockedAndSignedIn(const std::string& fakePrompt) {
    if (GetParam() == Kind::GnomeKeyring) {
      startFake({"--locked", "--unlock-prompt=" + fakePrompt, "--seed=access_token=acc-1",
                 "--seed=refresh_token=ref-1"});
      return;
    }
    start();
    if (HasFatalFailure()) return;
    logIn("acc-1", "ref-1");
    if (HasFatalFailure()) return;
    const auto locked = m_provider->lock();
    ASSERT_TRUE(locked.ok()) << locked.error().message();
  }

  support::ProcessOptions sorvo(std::vector<std::string> args, const std::string& apiBase) const {
    support::Vars env = support::variablesOf(m_provider->environment());
    env.insert(
        {{"PATH", "/usr/bin:/bin"}, {"HOME", m_dir.path().string()}, {"SORVO_API_BASE", apiBase}});
    return {.program = support::sorvoBinary(),
            .args = std::move(args),
            .env = std::move(env),
            .timeout = 60s};
  }

  // Runs sorvo while answering every dialog of the provider that matches
  // one of `dialogs`, as they appear.
  support::ProcessResult runAnswering(const support::ProcessOptions& options,
                                      const std::vector<Dialog>& dialogs) const {
    support::Child child(options);
    if (dialogs.empty() || m_provider->display() == nullptr) return child.wait();
    const auto& display = *m_provider->display();
    std::atomic<bool> done{false};
    std::string failure;
    std::thread answerer([&] {
      while (!done) {
        for (const Dialog& dialog : dialogs) {
          // Each wait is short, so the thread notices soon that sorvo has ended.
          auto window = display.waitForWindow(dialog.title, 500ms, dialog.match);
          if (!window.ok()) continue;
          auto status = display.answer(*window, dialog.text, dialog.keys);
          if (status.ok()) {
            status = display.waitUntilGone(*window, dialog.title, 10s, dialog.match);
          }
          if (!status.ok()) failure = status.error().message();
        }
      }
    });
    auto result = child.wait();
    done = true;
    answerer.join();
    EXPECT_EQ(failure, "");
    return result;
  }

  std::vector<Dialog> allowing() const {
    if (auto dialog = m_provider->accessDialog(true)) return {*dialog};
    return {};
  }
  // Runs sorvo and allows whatever access the provider asks about.
  support::ProcessResult runAllowing(const support::ProcessOptions& options) const {
    return runAnswering(options, allowing());
  }

  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> secrets;
    auto items = m_provider->items();
    EXPECT_TRUE(items.ok()) << items.error().message();
    if (!items.ok()) return secrets;
    for (const auto& item : *items) {
      if (item.attributes.count("service") && item.attributes.at("service") == "sorvo-cli") {
        secrets[item.attributes.at("username")] = item.secret;
      }
    }
    return secrets;
  }

  // The provider holds `expected`. KeePassXC's items are read from its file,
  // which it writes a moment after the change it answered for: wait (10 s at
  // most) for the file to show it.
  void expectStored(const std::map<std::string, std::string>& expected) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto now = stored();
    while (now != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      now = stored();
    }
    EXPECT_EQ(now, expected);
  }

  void logIn(const std::string& access, const std::string& refresh) {
    support::HttpService svc;
    support::onDeviceSignIn(svc, access, refresh);
    const auto r = runAllowing(sorvo({"auth", "login"}, svc.baseUrl()));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, std::string(support::kDeviceSignInLines) + "Logged in.\n");
  }

  static std::map<std::string, std::string> pair(const std::string& access,
                                                 const std::string& refresh) {
    return {{"access_token", access}, {"refresh_token", refresh}};
  }

  support::TestDirectory m_dir{"sorvo-providers"};
  std::unique_ptr<Provider> m_provider;
};

INSTANTIATE_TEST_SUITE_P(Real, KeyringProviders,
                         ::testing::Values(Kind::GnomeKeyring, Kind::KWallet, Kind::KeePassXC),
                         nameOf);

TEST_P(KeyringProviders, SignInStatusRefreshAndSignOut) {
  start();
  if (HasFatalFailure()) return;
  logIn("acc-1", "ref-1");
  if (HasFatalFailure()) return;
  expectStored(pair("acc-1", "ref-1"));

  support::HttpService svc;
  svc.on("GET", "/user", Reply{200, kUser});
  const auto status = runAllowing(sorvo({"auth", "status"}, svc.baseUrl()));
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, kStatus);
  EXPECT_EQ(status.err, "");
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer acc-1");

  // The access token has expired: one refresh, the request again with the
  // new token, and the new pair stored in place of the old one.
  support::HttpService expiring;
  expiring.on("GET", "/user", [](const support::Received& req) {
    return req.header("Authorization") == "Bearer acc-2"
               ? Reply{200, kUser}
               : Reply{401, R"({"code":"token_expired"})"};
  });
  expiring.on("POST", "/auth/refresh-token",
              Reply{200, R"({"access_token":"acc-2","refresh_token":"ref-2"})"});
  const auto refreshed = runAllowing(sorvo({"auth", "status"}, expiring.baseUrl()));
  EXPECT_EQ(refreshed.status, 0) << refreshed.err;
  EXPECT_EQ(refreshed.out, kStatus);
  EXPECT_EQ(refreshed.err, "");
  const auto renewals = expiring.requests("POST", "/auth/refresh-token");
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(renewals[0].body, R"({"refresh_token":"ref-1"})");
  EXPECT_EQ(expiring.callCount("GET", "/user"), 2u);
  expectStored(pair("acc-2", "ref-2"));

  support::HttpService revoking;
  revoking.on("POST", "/auth/logout", Reply{204, ""});
  const auto out = runAllowing(sorvo({"auth", "logout"}, revoking.baseUrl()));
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "Logged out.\n");
  EXPECT_EQ(out.err, "");
  const auto revoke = revoking.requests("POST", "/auth/logout");
  ASSERT_EQ(revoke.size(), 1u);
  EXPECT_EQ(revoke[0].body, R"({"refresh_token":"ref-2"})");
  expectStored({});
}

TEST_P(KeyringProviders, ALockedStoreWhoseUnlockPromptIsAnswered) {
  startLockedAndSignedIn("complete");
  if (HasFatalFailure()) return;
  support::HttpService svc;
  svc.on("GET", "/user", Reply{200, kUser});
  auto dialogs = allowing();
  dialogs.push_back(m_provider->unlockDialog(true));
  const auto r = runAnswering(sorvo({"auth", "status"}, svc.baseUrl()), dialogs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kStatus);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer acc-1");
}

TEST_P(KeyringProviders, ALockedStoreWhoseUnlockPromptIsDismissed) {
  std::string collection = "/org/freedesktop/secrets/aliases/default";
  if (GetParam() == Kind::GnomeKeyring) {
    // Headless, gnome-keyring itself dismisses its unlock prompt at once.
    auto started = support::TestKeyring::start(support::TestKeyring::Lock::Locked);
    ASSERT_TRUE(started.ok()) << started.error().message();
    m_provider = std::make_unique<GnomeKeyringProvider>(std::move(*started));
    collection = "/org/freedesktop/secrets/collection/login";
  } else {
    startLockedAndSignedIn("dismiss");
    if (HasFatalFailure()) return;
  }
  support::HttpService svc;
  const auto r =
      runAnswering(sorvo({"auth", "status"}, svc.baseUrl()), {m_provider->unlockDialog(false)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sorvo: failed to unlock correct collection '" + collection + "'\n");
  EXPECT_TRUE(svc.requests().empty());
}

// A provider that crashes with its dialog open can never complete the
// prompt: the run ends at once instead of waiting for ever.
TEST_P(KeyringProviders, TheProviderKilledUnderAPrompt) {
  startLockedAndSignedIn("vanish");
  if (HasFatalFailure()) return;
  support::HttpService svc;
  auto options = sorvo({"auth", "status"}, svc.baseUrl());
  options.timeout = 30s;
  support::Child child(options);
  if (m_provider->display() != nullptr) {
    auto window = m_provider->display()->waitForWindow(m_provider->unlockDialog(false).title, 20s);
    ASSERT_TRUE(window.ok()) << window.error().message();
    m_provider->kill();
  }
  const auto r = child.wait();
  EXPECT_FALSE(r.timedOut) << "still waiting for the prompt";
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sorvo: the Secret Service left the session bus while its prompt was open\n");
  EXPECT_TRUE(svc.requests().empty());
}

// Of the real providers only KeePassXC asks before an item is replaced: at
// a second sign-in, Deny keeps the pair it had and the sign-in fails.
TEST_P(KeyringProviders, ARefusedReplaceIsAFailure) {
  if (GetParam() != Kind::KeePassXC) GTEST_SKIP() << "replaces items without asking";
  start();
  if (HasFatalFailure()) return;
  logIn("acc-1", "ref-1");
  if (HasFatalFailure()) return;
  support::HttpService svc;
  support::onDeviceSignIn(svc, "acc-2", "ref-2");
  const auto r =
      runAnswering(sorvo({"auth", "login"}, svc.baseUrl()), {*m_provider->accessDialog(false)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Logged in."), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "sorvo: failed to store 'access_token' in the keyring: the prompt was dismissed\n");
  expectStored(pair("acc-1", "ref-1"));
}

// Nothing can be stored yet: reading finds nobody signed in and signing out
// has nothing to remove. Signing in asks the provider for a new collection,
// and the provider asks the user; refused, the sign-in fails.
TEST_P(KeyringProviders, NoCollectionAtAll) {
  if (GetParam() == Kind::GnomeKeyring) {
    startFake({"--no-collections", "--collection-prompt=dismiss"});
  } else {
    start(/*empty=*/true);
  }
  if (HasFatalFailure()) return;
  for (const support::AuthRun& c : support::kSignedOutRuns) {
    SCOPED_TRACE(c.command);
    support::HttpService svc;
    const auto r = support::runProgram(sorvo({"auth", c.command}, svc.baseUrl()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(svc.requests().empty());
  }

  support::HttpService svc;
  support::onDeviceSignIn(svc, "acc-1", "ref-1");
  const auto r =
      runAnswering(sorvo({"auth", "login"}, svc.baseUrl()), {m_provider->refusedNewCollection()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Logged in."), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "sorvo: failed to create the default keyring: the prompt was dismissed\n");
  expectStored({});
}

}  // namespace
}  // namespace sorvo
