// A real kwalletd5 serving the Secret Service on a private bus, with its
// dialogs on a virtual display of its own, all in temp directories.
//
// kwalletd5 installs no activation file for org.freedesktop.secrets and the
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

class TestKWallet {
 public:
  enum class Wallet {
    None,  // no wallet exists yet, so the Secret Service lists no collection
    Open,  // the default wallet exists and is open
  };

  // The password that opens the wallet in its dialog.
  static constexpr const char* kPassword = "wallet-password";
  // The title of that dialog.
  static constexpr const char* kDialog = "KDE Wallet Service";

  static errors::Result<std::unique_ptr<TestKWallet>> start(Wallet wallet = Wallet::Open);
  ~TestKWallet();

  const std::string& busAddress() const { return m_desktop.busAddress(); }
  std::vector<std::string> environment() const { return m_desktop.bus->environment(); }
  const VirtualDisplay& display() const { return *m_desktop.display; }
  pid_t pid() const { return m_daemon->pid(); }

  errors::Result<std::vector<KeyringItem>> items() const { return listSecretItems(busAddress()); }
  // Closes every wallet: the next unlock asks for the password in a dialog.
  errors::Status lock() const;
  // Kills kwalletd5 at once (SIGKILL), as a crash would.
  void kill();

 private:
  TestKWallet() = default;
  errors::Status startDaemon();
  errors::Result<std::string> dbusCall(const std::vector<std::string>& args) const;
  errors::Status waitUntilOpen() const;

  // Destroyed in reverse order: the daemon, then its session.
  DesktopSession m_desktop;
  std::unique_ptr<ChildProcess> m_daemon;
};

}  // namespace sorvo::support
