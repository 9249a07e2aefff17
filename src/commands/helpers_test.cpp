// The action helpers: configuration overrides, the project requirement, the
// single argument, and the client whose 401 renews the stored token pair.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "api/error.hpp"
#include "commands/root.hpp"
#include "commands/test_env.hpp"
#include "credentials/session_store.hpp"
#include "support/fake_secret_service.hpp"
#include "support/http_service.hpp"
#include "support/keyring.hpp"

namespace sorvo::commands {
namespace {

namespace fs = std::filesystem;
using testing::TestEnv;
using testing::Variables;

// A configuration file of the test's own, and no stray environment.
class ConfigFile {
 public:
  // The process ID keeps test processes that run at the same time apart. Within one process every
  // instance uses the same path, so two must not be alive together: the first to go would delete
  // the other's file.
  ConfigFile() {
    m_dir = fs::temp_directory_path() / ("sorvo-helpers-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    m_path = (m_dir / "config.toml").string();
    ::setenv("SORVO_CONFIG", m_path.c_str(), 1);
    // Clearing the variables here, not in the destructor, gives each test a clean start whatever
    // the one before it, or the calling shell, has set. The option globals are process-wide too
    // and are reset for the same reason.
    for (const char* name : {"SORVO_API_BASE", "SORVO_PROJECT", "SORVO_TOKEN"}) ::unsetenv(name);
    globalOptions = GlobalOptions{};
  }
  // Removes the directory with the file in it, so the next instance finds no configuration until
  // its own write().
  ~ConfigFile() { fs::remove_all(m_dir); }

  // The temporary stream is closed at the end of the statement, so the whole text is in the file
  // before a loader opens it. A second call replaces the text.
  void write(const std::string& text) const { std::ofstream(m_path) << text; }

 private:
  fs::path m_dir;
  std::string m_path;
};

// Precedence runs from option over environment to file. In the third row the file says P1, the
// environment P3 and --project P2, and P2 wins; without the option, as in the fourth row, P3 does.
TEST(LoadConfig, OptionsLayOverFileAndEnvironment) {
  struct Case {
    const char* what;
    const char* envProject;  // SORVO_PROJECT, or null
    const char* optProject;  // --project
    const char* optApiBase;  // --api-base
    const char* wantProject;
    const char* wantApiBase;
  };
  const Case cases[] = {
      {"file only", nullptr, "", "", "P1", "http://file"},
      {"option beats the file", nullptr, "P2", "", "P2", "http://file"},
      {"option beats the environment", "P3", "P2", "", "P2", "http://file"},
      {"environment beats the file", "P3", "", "", "P3", "http://file"},
      {"empty option overrides nothing", nullptr, "", "", "P1", "http://file"},
      {"api base option", nullptr, "", "http://opt", "P1", "http://opt"},
  };
  for (const Case& c : cases) {
    // Built anew for each row, because the constructor unsets SORVO_PROJECT and so drops what the
    // previous row has set. The setenv below must come after it for the same reason.
    ConfigFile file;
    file.write("api_base = 'http://file'\n[context]\nworkspace_id = 'W1'\nproject_id = 'P1'\n");
    if (c.envProject) ::setenv("SORVO_PROJECT", c.envProject, 1);
    globalOptions.Project = c.optProject;
    globalOptions.APIBase = c.optApiBase;
    TestEnv t;
    // The real loader replaces the one TestEnv brings, so the row's file and variable are really
    // read.
    t.env.config.load = config::Load;
    auto cfg = loadConfig(t.env);
    ASSERT_TRUE(cfg.ok()) << c.what << ": " << cfg.error().message();
    EXPECT_EQ(cfg->Context.ProjectID, c.wantProject) << c.what;
    EXPECT_EQ(cfg->APIBase, c.wantApiBase) << c.what;
    // No row overrides the workspace, so W1 must come through beside every replaced project or API
    // base.
    EXPECT_EQ(cfg->Context.WorkspaceID, "W1") << c.what;
  }
}

// The array is never closed, which makes the file invalid TOML. Only the start of the message is
// compared, since the rest is the parser's own wording.
TEST(LoadConfig, FileFailureIsReturnedUnchanged) {
  ConfigFile file;
  file.write("api_base = [\n");
  TestEnv t;
  t.env.config.load = config::Load;
  auto cfg = loadConfig(t.env);
  ASSERT_FALSE(cfg.ok());
  EXPECT_EQ(cfg.error().message().rfind("load config ", 0), 0u) << cfg.error().message();
}

// A default configuration has an empty project ID, which counts as none selected. The message is
// compared whole because it tells the user both ways to go on.
TEST(RequireProject, NamesTheWayOut) {
  config::Config cfg;
  auto missing = requireProject(cfg);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "no project selected: run `sorvo project switch <id>` or pass --project");
  cfg.Context.ProjectID = "P1";
  EXPECT_EQ(*requireProject(cfg), "P1");
}

// The number of arguments decides, not their content: one empty string is accepted and returned as
// it is, while none or two give the usage error.
TEST(SingleArg, ExactlyOneArgumentEvenEmpty) {
  const std::string usage = "sorvo spec view <spec-id>";
  EXPECT_EQ(*singleArg(cli::Parsed({"s1"}, {}), usage), "s1");
  EXPECT_EQ(*singleArg(cli::Parsed({""}, {}), usage), "");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    auto r = singleArg(cli::Parsed(args, {}), usage);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "usage: sorvo spec view <spec-id>");
  }
}

const char* kUser = R"({"id":"u1","name":"Ada","email":"ada@example.com"})";

// The requests of one 401 that a refresh cures: the original with the old
// token, the refresh with the old token and the stored refresh token, and the
// retry with the new token.
void expectRefreshedExchange(const support::HttpService& svc) {
  // ASSERT_EQ in a helper leaves only the helper, not the calling test. It still has to come first
  // here, as the indexes below are valid only with three requests.
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target(), "/user");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer expired");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].target(), "/auth/refresh-token");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer expired");
  EXPECT_EQ(reqs[1].body, R"({"refresh_token":"refresh-1"})");
  EXPECT_EQ(reqs[2].target(), "/user");
  EXPECT_EQ(reqs[2].header("Authorization"), "Bearer fresh");
}

// A run's credential store on a given session bus, and its environment.
struct StoreOnBus {
  // Members are initialised in the order they are declared, and that order matters: the store's
  // lookup needs `variables` filled, and `t` takes the address of `store`. Such an object must
  // stay where it was built, since a copy or a move would leave `t` pointing at the old store.
  explicit StoreOnBus(Variables vars) : variables(std::move(vars)) {}
  Variables variables;
  credentials::SessionStore store{testing::lookupIn(variables)};
  TestEnv t{&store};
};

class NewClientWithKeyring : public support::KeyringSuite {
 protected:
  void SetUp() override {
    KeyringSuite::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // next line would go on to use a keyring that may not have started.
    if (HasFatalFailure()) return;
    // Built here rather than with the fixture because the bus address is known only once the
    // keyring runs, and in place because `t` points into the object.
    m_run.emplace(Variables{{"DBUS_SESSION_BUS_ADDRESS", s_keyring->busAddress()}});
  }

  // Maps each stored item's "username" attribute to its secret, so the tests can compare the whole
  // content: an entry too many fails as surely as a missing one.
  std::map<std::string, std::string> storedSecrets() {
    std::map<std::string, std::string> secrets;
    auto items = s_keyring->items();
    EXPECT_TRUE(items.ok());
    if (items.ok()) {
      for (const auto& item : *items) secrets[item.attributes.at("username")] = item.secret;
    }
    return secrets;
  }

  Env& env() { return m_run->t.env; }

  // Constructed before SetUp runs. It also unsets SORVO_TOKEN, which would otherwise take the
  // place of the stored pair these tests are about.
  ConfigFile m_file;
  cancel::Context m_ctx;
  std::optional<StoreOnBus> m_run;
};

// Sends every exchange through the default client and counts them: the
// client must use the transport the environment names.
class CountingTransport final : public api::HttpClient {
 public:
  errors::Result<api::HttpResponse> send(const cancel::Context& ctx,
                                         const api::HttpRequest& req) override {
    // Counted before sending, so an exchange that fails is counted as well.
    ++sent;
    return api::defaultHttpClient().send(ctx, req);
  }
  int sent = 0;
};

TEST_F(NewClientWithKeyring, A401RenewsTheTokenRetriesAndStoresTheNewPair) {
  ASSERT_TRUE(env().credentials.Store("expired", "refresh-1", m_ctx).ok());
  support::HttpService svc;
  // The two replies are given in turn: 401 to the first GET, then the user record to the retry.
  svc.on("GET", "/user",
         std::vector<support::Reply>{{401, R"({"code":"token_expired"})"}, {200, kUser}});
  svc.on("POST", "/auth/refresh-token",
         {200, R"({"access_token":"fresh","refresh_token":"refresh-2","expires_in":3600})"});
  CountingTransport transport;
  // Set before newClient so that the client picks it up. The environment holds a plain pointer, so
  // `transport` has to live as long as the client is used.
  env().http = &transport;

  auto client = newClient(env(), config::Config{.APIBase = svc.baseUrl()}, m_ctx);
  ASSERT_TRUE(client.ok()) << client.error().message();
  auto user = client->CurrentUser(m_ctx);
  ASSERT_TRUE(user.ok()) << user.error().message();
  EXPECT_EQ(user->value.Name, "Ada");
  // The new token has to reach both places: the client, for its later requests, and the keyring,
  // for later runs.
  EXPECT_EQ(client->Token, "fresh");
  expectRefreshedExchange(svc);
  // The first GET, the refresh and the retried GET make three, so the refresh goes through the
  // same transport as the rest.
  EXPECT_EQ(transport.sent, 3);
  EXPECT_EQ(storedSecrets(), (std::map<std::string, std::string>{{"access_token", "fresh"},
                                                                 {"refresh_token", "refresh-2"}}));
}

// Nothing has been stored, so newClient itself has to fail, before any request is made, with an
// error that errors::is can recognise.
TEST_F(NewClientWithKeyring, NotLoggedInWithoutStoredToken) {
  auto client = newClient(env(), config::Config{.APIBase = "http://127.0.0.1:1"}, m_ctx);
  ASSERT_FALSE(client.ok());
  EXPECT_TRUE(errors::is(client.error(), credentials::ErrNotLoggedIn));
}

TEST_F(NewClientWithKeyring, FailedRefreshLetsTheFirst401StandAndKeepsTheStoredPair) {
  ASSERT_TRUE(env().credentials.Store("expired", "refresh-1", m_ctx).ok());
  support::HttpService svc;
  // This single reply serves the GETs of both calls below, while the refresh endpoint answers
  // differently each time.
  svc.on("GET", "/user", {401, R"({"code":"token_expired"})"});
  svc.on("POST", "/auth/refresh-token",
         std::vector<support::Reply>{{401, R"({"code":"invalid_refresh_token"})"},
                                     {200, R"({"refresh_token":"r"})"}});
  auto client = newClient(env(), config::Config{.APIBase = svc.baseUrl()}, m_ctx);
  ASSERT_TRUE(client.ok()) << client.error().message();

  // The refresh endpoint refuses: the original 401 is reported.
  auto first = client->CurrentUser(m_ctx);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "token_expired (HTTP 401)");
  // The refresh answers a pair without an access token: nothing is stored.
  auto second = client->CurrentUser(m_ctx);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "token_expired (HTTP 401)");

  // Two calls make two GETs, so a failed refresh is not followed by a retry. Two refreshes show
  // that the first failure does not stop the second call from trying again.
  EXPECT_EQ(svc.callCount("GET", "/user"), 2u);
  EXPECT_EQ(svc.callCount("POST", "/auth/refresh-token"), 2u);
  EXPECT_EQ(storedSecrets(), (std::map<std::string, std::string>{{"access_token", "expired"},
                                                                 {"refresh_token", "refresh-1"}}));
}

TEST(NewClientWithEnvironmentToken, A401IsFinalAndTheKeyringIsNeverAsked) {
  // Nothing listens on that bus: touching the keyring would fail the test.
  StoreOnBus run({{"SORVO_TOKEN", "env-token"},
                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sorvo-test-bus"}});
  support::HttpService svc;
  svc.on("GET", "/user", {401, R"({"code":"token_expired"})"});

  cancel::Context ctx;
  auto client = newClient(run.t.env, config::Config{.APIBase = svc.baseUrl()}, ctx);
  ASSERT_TRUE(client.ok()) << client.error().message();
  EXPECT_EQ(client->Token, "env-token");
  // Without a refresh function the client has no way to renew the token, which is what makes the
  // 401 final.
  EXPECT_FALSE(client->Refresh);
  auto user = client->CurrentUser(ctx);
  ASSERT_FALSE(user.ok());
  ASSERT_NE(api::findApiError(user.error()), nullptr);
  EXPECT_EQ(api::findApiError(user.error())->Status, 401);
  EXPECT_EQ(svc.requests().size(), 1u);
}

// Each run's store talks to the bus its own environment names, even after
// another store in this process has connected elsewhere.
TEST(NewClientWithFailingStore, TheFirst401IsReported) {
  // The service starts with a stored pair and refuses CreateItem, so reading the tokens works and
  // only saving the renewed pair fails.
  auto service = support::FakeSecretService::start(
      {"--seed=access_token=expired", "--seed=refresh_token=refresh-1",
       "--fail=CreateItem=org.freedesktop.DBus.Error.AccessDenied:storing refused"});
  ASSERT_TRUE(service.ok()) << service.error().message();
  StoreOnBus run({{"DBUS_SESSION_BUS_ADDRESS", (*service)->busAddress()}});
  support::HttpService svc;
  svc.on("GET", "/user", {401, R"({"code":"token_expired"})"});
  svc.on("POST", "/auth/refresh-token",
         {200, R"({"access_token":"fresh","refresh_token":"refresh-2"})"});

  cancel::Context ctx;
  auto client = newClient(run.t.env, config::Config{.APIBase = svc.baseUrl()}, ctx);
  ASSERT_TRUE(client.ok()) << client.error().message();
  auto user = client->CurrentUser(ctx);
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), "token_expired (HTTP 401)");
  // The store was attempted and refused; no retry was made.
  EXPECT_EQ(svc.callCount("GET", "/user"), 1u);
  EXPECT_EQ(svc.callCount("POST", "/auth/refresh-token"), 1u);
  // Shows that the run got as far as storing, and so did not fail at an earlier step that would
  // report the same 401.
  bool triedToStore = false;
  for (const auto& call : (*service)->calls()) triedToStore |= call.rfind("CreateItem", 0) == 0;
  EXPECT_TRUE(triedToStore);
}

}  // namespace
}  // namespace sorvo::commands
