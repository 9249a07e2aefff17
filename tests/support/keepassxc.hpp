// A real KeePassXC serving the Secret Service (its FdoSecrets integration)
// on a private bus, its windows on a virtual display of its own, all in
// temp directories.
//
// KeePassXC installs no activation file for org.freedesktop.secrets and the
// bus activates nothing, so once it is killed nobody answers for it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "support/desktop_session.hpp"
#include "support/keyring.hpp"
#include "support/secret_process.hpp"
#include "support/xvfb.hpp"

namespace sorvo::support {

class TestKeePassXC {
 public:
  enum class Database {
    Exposed,     // its root group is exposed: the Secret Service's default collection
    NotExposed,  // a database is open but exposes nothing: no collection
  };

  // The password of its database.
  static constexpr const char* kPassword = "database-password";

  static errors::Result<std::unique_ptr<TestKeePassXC>> start(
      Database database = Database::Exposed);
  ~TestKeePassXC();

  const std::string& busAddress() const { return m_desktop.busAddress(); }
  std::vector<std::string> environment() const { return m_desktop.bus->environment(); }
  const VirtualDisplay& display() const { return *m_desktop.display; }
  pid_t pid() const { return m_app->pid(); }

  // The entries of the database file, which it saves after every change.
  // (Over the bus, a client that did not create an item may read it only
  // once it is allowed in a dialog.)
  errors::Result<std::vector<KeyringItem>> items() const;
  // Locks the database: the next unlock shows its unlock window.
  errors::Status lock() const { return lockSecretCollections(busAddress()); }
  // Kills KeePassXC at once (SIGKILL): it ignores SIGTERM while a dialog is open.
  void kill();

 private:
  TestKeePassXC() = default;

  // Destroyed in reverse order: the application, then its session.
  DesktopSession m_desktop;
  std::string m_database;
  std::unique_ptr<ChildProcess> m_app;
};

}  // namespace sorvo::support
