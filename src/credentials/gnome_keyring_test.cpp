// The store against a real gnome-keyring on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "credentials/bus.hpp"
#include "credentials/credentials.hpp"
#include "credentials/secret_service.hpp"
#include "support/keyring.hpp"

namespace sorvo::credentials {
namespace {

using support::KeyringItem;
using support::TestKeyring;

// The pair of attributes each token's item must carry. Checks go key by key, so the order in which
// the store writes them does not matter.
const std::map<std::string, std::string> kAccessAttributes = {{"service", "sorvo-cli"},
                                                              {"username", "access_token"}};
const std::map<std::string, std::string> kRefreshAttributes = {{"service", "sorvo-cli"},
                                                               {"username", "refresh_token"}};

// Starts one keyring for the whole suite, because a daemon per test is not needed: each test gets
// its own bus connection and store, and SetUp empties the keyring they share.
class GnomeKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = TestKeyring::start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    s_keyring = std::move(*started);
  }
  static void TearDownTestSuite() { s_keyring.reset(); }

  void SetUp() override {
    // A fatal assertion in SetUpTestSuite only returns from that function, so s_keyring may still
    // be null here.
    ASSERT_NE(s_keyring, nullptr);
    ::unsetenv("SORVO_TOKEN");
    // Items outlive the test that wrote them. OtherServicesEntriesAreLeftAlone ends with one still
    // stored, which would upset the counts of a later test.
    ASSERT_TRUE(s_keyring->clear().ok());
    auto bus = Bus::connect(s_keyring->busAddress());
    ASSERT_TRUE(bus.ok()) << bus.error().message();
    m_bus = std::move(*bus);
    m_store = std::make_unique<SecretServiceKeyring>(*m_bus, nullptr);
  }

  // A function that returns a value cannot use ASSERT macros. A failed listing is therefore
  // recorded with EXPECT and gives an empty list, so a check for emptiness cannot hide it.
  std::vector<KeyringItem> items() {
    auto listed = s_keyring->items();
    EXPECT_TRUE(listed.ok()) << listed.error().message();
    return listed.ok() ? *listed : std::vector<KeyringItem>{};
  }

  static std::unique_ptr<TestKeyring> s_keyring;
  // Declared before m_store, which keeps a reference to it, so the connection is destroyed after
  // the store.
  std::unique_ptr<Bus> m_bus;
  std::unique_ptr<SecretServiceKeyring> m_store;
};

std::unique_ptr<TestKeyring> GnomeKeyring::s_keyring;

TEST_F(GnomeKeyring, StoreTwiceLeavesOneLabelledItemPerTokenWithTheSecondValues) {
  ASSERT_TRUE(Store(*m_store, "access-1", "refresh-1").ok());
  auto stored = Store(*m_store, "access-2", "refresh-2");
  ASSERT_TRUE(stored.ok()) << stored.error().message();

  auto listed = items();
  // Two tokens stored twice make two items, not four: the second round has to replace the first.
  ASSERT_EQ(listed.size(), 2u);
  std::map<std::string, KeyringItem> byLabel;
  for (const auto& item : listed) byLabel[item.label] = item;
  // A missing label makes operator[] insert an empty item, which then fails the secret comparison.
  // The first reference stays valid when the second lookup inserts, as std::map does not move its
  // elements.
  const KeyringItem& access = byLabel["Password for 'access_token' on 'sorvo-cli'"];
  const KeyringItem& refresh = byLabel["Password for 'refresh_token' on 'sorvo-cli'"];
  EXPECT_EQ(access.secret, "access-2");
  EXPECT_EQ(refresh.secret, "refresh-2");
  EXPECT_EQ(access.collection, kLoginCollection);
  EXPECT_EQ(refresh.collection, kLoginCollection);
  // gnome-keyring adds its own xdg:schema attribute; ours must be there.
  for (const auto& [key, value] : kAccessAttributes) EXPECT_EQ(access.attributes.at(key), value);
  for (const auto& [key, value] : kRefreshAttributes) EXPECT_EQ(refresh.attributes.at(key), value);
}

TEST_F(GnomeKeyring, TokensComeBackByteForByte) {
  const std::string cases[] = {"", "eyJhbGciOi.payload.sig", "t\xc3\xb6k\xc3\xabn \xf0\x9f\x94\x91",
                               std::string(4096, 'x')};
  for (const std::string& token : cases) {
    SCOPED_TRACE(token.substr(0, 40));
    // The suffix keeps the two values different, so reading the wrong entry would show.
    ASSERT_TRUE(Store(*m_store, token, token + "-refresh").ok());
    auto access = AccessToken(*m_store);
    auto refresh = RefreshToken(*m_store);
    ASSERT_TRUE(access.ok()) << access.error().message();
    ASSERT_TRUE(refresh.ok()) << refresh.error().message();
    EXPECT_EQ(*access, token);
    EXPECT_EQ(*refresh, token + "-refresh");
  }
}

TEST_F(GnomeKeyring, EmptyKeyringMeansNotLoggedIn) {
  auto access = AccessToken(*m_store);
  auto refresh = RefreshToken(*m_store);
  ASSERT_FALSE(access.ok());
  ASSERT_FALSE(refresh.ok());
  EXPECT_TRUE(access.error().sameAs(ErrNotLoggedIn));
  EXPECT_TRUE(refresh.error().sameAs(ErrNotLoggedIn));
}

TEST_F(GnomeKeyring, ClearRemovesWhateverEntriesExist) {
  struct Case {
    const char* name;
    bool access;
    bool refresh;
  };
  // Single entries are written through set(), since Store() writes both. Later rows start from
  // what the previous Clear() left; with "none", Clear() must succeed although there is nothing to
  // delete.
  for (const Case& c : {Case{"both", true, true}, Case{"access only", true, false},
                        Case{"refresh only", false, true}, Case{"none", false, false}}) {
    SCOPED_TRACE(c.name);
    if (c.access) {
      ASSERT_TRUE(m_store->set("sorvo-cli", "access_token", "a").ok());
    }
    if (c.refresh) {
      ASSERT_TRUE(m_store->set("sorvo-cli", "refresh_token", "r").ok());
    }
    auto cleared = Clear(*m_store);
    ASSERT_TRUE(cleared.ok()) << cleared.error().message();
    EXPECT_TRUE(items().empty());
    auto refresh = RefreshToken(*m_store);
    ASSERT_FALSE(refresh.ok());
    EXPECT_TRUE(refresh.error().sameAs(ErrNotLoggedIn));
  }
}

TEST_F(GnomeKeyring, OtherServicesEntriesAreLeftAlone) {
  // Same user name, different service: a search that ignored the service would overwrite or delete
  // this item.
  ASSERT_TRUE(m_store->set("other-cli", "access_token", "theirs").ok());
  ASSERT_TRUE(Store(*m_store, "a", "r").ok());
  ASSERT_TRUE(Clear(*m_store).ok());
  auto listed = items();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].secret, "theirs");
  EXPECT_EQ(listed[0].label, "Password for 'access_token' on 'other-cli'");
  auto access = AccessToken(*m_store);
  ASSERT_FALSE(access.ok());
  EXPECT_TRUE(access.error().sameAs(ErrNotLoggedIn));
}

TEST(LockedGnomeKeyring, DismissedUnlockPromptFailsWithTheCollectionPath) {
  // Declared before the bus and the store, so the daemon is stopped only after both are gone.
  auto keyring = TestKeyring::start(TestKeyring::Lock::Locked);
  ASSERT_TRUE(keyring.ok()) << keyring.error().message();
  ::unsetenv("SORVO_TOKEN");
  auto bus = Bus::connect((*keyring)->busAddress());
  ASSERT_TRUE(bus.ok()) << bus.error().message();
  SecretServiceKeyring store(**bus, nullptr);
  // set() unlocks the collection itself, get() and remove() do so through findItem(), so the three
  // operations below fail with the same text. Comparing the whole message also shows that no
  // caller adds a prefix.
  const std::string expected =
      "failed to unlock correct collection '/org/freedesktop/secrets/collection/login'";

  auto stored = Store(store, "a", "r");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message(), expected);
  auto access = AccessToken(store);
  ASSERT_FALSE(access.ok());
  EXPECT_EQ(access.error().message(), expected);
  auto cleared = Clear(store);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().message(), expected);
}

}  // namespace
}  // namespace sorvo::credentials
