// The keyring's steps in the debug trace, against a scripted Secret Service:
// the collection, unlocking and its prompt, the item found or not, and never
// the secret itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "credentials/bus.hpp"
#include "credentials/secret_service.hpp"
#include "process/stream.hpp"
#include "support/fake_secret_service.hpp"
#include "trace/trace.hpp"

namespace sorvo::credentials {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

// Stores and reads back one entry against a fake started with `options`;
// returns the trace.
std::string traceOf(const std::vector<std::string>& options, bool storeFirst = true) {
  // Declared before the bus connection and so destroyed after it: locals go in reverse order, and
  // the service outlives its client.
  auto service = support::FakeSecretService::start(options);
  if (!service.ok()) {
    // ASSERT_ macros need a void function, so a failed start is recorded here and the empty trace
    // then fails the caller's substring checks too.
    ADD_FAILURE() << service.error().message();
    return "";
  }
  auto bus = Bus::connect((*service)->busAddress());
  if (!bus.ok()) {
    ADD_FAILURE() << bus.error().message();
    return "";
  }
  process::StringWriter err;
  trace::Trace trace(err);
  // With a null context nothing can cancel a prompt, and that wait has no time limit, so `options`
  // must let every prompt complete.
  SecretServiceKeyring keyring(**bus, nullptr, &trace);
  // The result is dropped because a dismissed unlock prompt makes this fail, and the trace of that
  // failure is what the case checks.
  if (storeFirst) static_cast<void>(keyring.set("sorvo-cli", "access_token", "SECRET-ACCESS-xyz"));
  static_cast<void>(keyring.get("sorvo-cli", "access_token"));
  return err.text;
}

TEST(KeyringTrace, TellsEveryStepAndNoSecret) {
  struct Case {
    std::vector<std::string> options;
    bool storeFirst;
    // Fragments are looked for one by one, in no particular order. Text that varies, such as the
    // item path after "stored /", falls between two fragments. "17 bytes" is the length of
    // "SECRET-ACCESS-xyz": 6 + 1 + 6 + 1 + 3.
    std::vector<std::string> shown;
  };
  const std::string login(kLogin);
  const Case cases[] = {
      {{},
       true,
       {"* keyring: collection " + login + "\n", "* keyring: unlocked " + login + "\n",
        "* keyring: stored /", " for user \"access_token\" of sorvo-cli\n", "* keyring: item /",
        " read (17 bytes)\n"}},
      {{"--locked"},
       true,
       {"* keyring: unlocking " + login + " needs a prompt\n", " shown: waiting for the user\n",
        "* keyring: prompt completed\n", "* keyring: unlocked " + login + "\n"}},
      {{"--locked", "--unlock-prompt=dismiss"},
       true,
       {"* keyring: prompt dismissed\n", "* keyring: unlocking " + login + " failed\n"}},
      {{"--no-login"},
       false,
       {"* keyring: collection /org/freedesktop/secrets/aliases/default (the service lists no "
        "login collection)\n",
        "* keyring: no item for user \"access_token\" of sorvo-cli\n"}},
  };
  for (const Case& c : cases) {
    const std::string text = traceOf(c.options, c.storeFirst);
    SCOPED_TRACE(text);
    for (const std::string& s : c.shown) EXPECT_THAT(text, HasSubstr(s));
    // Matching only the start of the stored value also catches a truncated secret. The match is
    // case-sensitive, so "Secret" in an interface name would not trip it.
    EXPECT_THAT(text, Not(HasSubstr("SECRET")));
  }
}

}  // namespace
}  // namespace sorvo::credentials
