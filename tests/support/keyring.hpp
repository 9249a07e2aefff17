// A private session bus with a real gnome-keyring on it, all in temp
// directories, for tests that store tokens in a keyring without touching the
// user's own.
//
// A child process (the sorvo binary) reaches the keyring through the
// variables of environment(); start it with SORVO_TOKEN unset.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "support/secret_process.hpp"

namespace sorvo::support {

// A dbus-daemon of its own, listening on a socket in a temp dir. It
// activates no services, so only what a test starts is on it.
class PrivateBus {
 public:
  static errors::Result<std::unique_ptr<PrivateBus>> start();

  const std::string& address() const { return m_address; }
  // "DBUS_SESSION_BUS_ADDRESS=<address>", for a child's environment.
  std::vector<std::string> environment() const;

 private:
  PrivateBus(TempDir dir, ChildProcess daemon, std::string address)
      : m_dir(std::move(dir)), m_daemon(std::move(daemon)), m_address(std::move(address)) {}

  TempDir m_dir;
  ChildProcess m_daemon;
  std::string m_address;
};

// One item of a Secret Service as a test sees it.
struct KeyringItem {
  std::string collection;  // the collection's object path
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string secret;  // "-" when the item could not be read (locked)
};

// Items as secret_items.py lists them, one a line.
std::vector<KeyringItem> parseSecretItems(const std::string& lines);
// Every item of the Secret Service on the bus at `address`.
errors::Result<std::vector<KeyringItem>> listSecretItems(const std::string& address);
// Deletes every item of the Secret Service on the bus at `address`.
errors::Status clearSecretItems(const std::string& address);
// Replaces the secret of the items stored under `username` with `secret`,
// bytes that sorvo itself would not store.
errors::Status setSecretItem(const std::string& address, const std::string& username,
                             const std::string& secret);

// Waits (10 s at most) until a Secret Service owns its name on the bus at
// `address` and lists collections as `collections` says.
enum class Collections { Any, Some, None };
errors::Status waitForSecretService(const std::string& address,
                                    Collections collections = Collections::Any);
// Unlocks every collection of the Secret Service on the bus at `address`,
// running the prompt it asks for; a prompt that is dismissed or does not
// end within 10 s is a failure.
errors::Status unlockSecretCollections(const std::string& address);
// Locks every collection of the Secret Service on the bus at `address`.
errors::Status lockSecretCollections(const std::string& address);

// The directory of the fixture scripts (fake_secret_service.py, secret_items.py).
std::string secretScriptsDir();

class TestKeyring {
 public:
  enum class Lock {
    Unlocked,   // the login collection is unlocked with a throwaway password
    Locked,     // the login collection exists but is locked; with no display,
                // gnome-keyring dismisses its unlock prompt at once
    NoKeyring,  // a first start: no login collection, no default alias; with
                // no display the prompt of CreateCollection is dismissed at once
  };

  // Starts the bus and the keyring and waits (10 s at most) until the
  // login collection is served.
  static errors::Result<std::unique_ptr<TestKeyring>> start(Lock lock = Lock::Unlocked);

  const std::string& busAddress() const { return m_bus->address(); }
  std::vector<std::string> environment() const { return m_bus->environment(); }

  errors::Result<std::vector<KeyringItem>> items() const { return listSecretItems(busAddress()); }
  errors::Status clear() const { return clearSecretItems(busAddress()); }
  errors::Status set(const std::string& username, const std::string& secret) const {
    return setSecretItem(busAddress(), username, secret);
  }

 private:
  TestKeyring(std::unique_ptr<PrivateBus> bus, TempDir dir, ChildProcess daemon)
      : m_bus(std::move(bus)), m_dir(std::move(dir)), m_daemon(std::move(daemon)) {}

  // Destroyed in reverse order: the keyring daemon, its files, then the bus.
  std::unique_ptr<PrivateBus> m_bus;
  TempDir m_dir;
  ChildProcess m_daemon;
};

// A fixture base for tests against a real keyring: one for the whole suite
// (starting one takes a while), emptied before every test. A fixture that
// overrides SetUp calls KeyringSuite::SetUp first.
class KeyringSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static std::unique_ptr<TestKeyring> s_keyring;
};

}  // namespace sorvo::support
