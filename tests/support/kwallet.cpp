#include "support/kwallet.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <thread>

namespace sorvo::support {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWallet = "sorvo";

// The Secret Service API is off unless kwalletrc turns it on; the first-use
// wizard and the "allow this application" question are turned off.
constexpr const char* kConfig =
    "[Wallet]\n"
    "Enabled=true\n"
    "First Use=false\n"
    "Prompt on Open=false\n"
    "Default Wallet=sorvo\n"
    "Use One Wallet=true\n"
    "\n"
    "[org.freedesktop.secrets]\n"
    "apiEnabled=true\n";

// kwalletd5 derives a wallet's key from its password with PBKDF2-SHA512
// over the 56 bytes of <wallet>.salt. A salt written before the wallet is
// created makes the key that pamOpen takes the one the password gives, so
// the password dialog accepts kPassword.
const std::string kSalt(56, 's');

// The key as dbus-send spells a byte array: "12,250,...".
errors::Result<std::string> walletKey() {
  const std::string script =
      "import hashlib,sys\n"
      "key = hashlib.pbkdf2_hmac('sha512', sys.argv[1].encode(), sys.argv[2].encode(), 50000, 56)\n"
      "print(','.join(str(b) for b in key), end='')\n";
  return outputOf({"/usr/bin/python3", "-c", script, TestKWallet::kPassword, kSalt},
                  cleanEnvironment({}), 20s);
}

}  // namespace

TestKWallet::~TestKWallet() = default;

errors::Result<std::string> TestKWallet::dbusCall(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"/usr/bin/dbus-send", "--session", "--print-reply",
                                   "--dest=org.kde.kwalletd5", "/modules/kwalletd5"};
  argv.insert(argv.end(), args.begin(), args.end());
  return outputOf(argv, cleanEnvironment(environment()), 20s);
}

errors::Status TestKWallet::waitUntilOpen() const {
  // pamOpen returns at once and opens the wallet in the background, which
  // takes a while on a busy machine; until then an unlock shows the
  // password dialog. Waits 20 s at most.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    SORVO_TRY_ASSIGN(const std::string reply,
                     dbusCall({"org.kde.KWallet.isOpen", std::string("string:") + kWallet}));
    if (reply.find("boolean true") != std::string::npos) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return errors::message("the wallet is not open after 20 s");
    }
    std::this_thread::sleep_for(20ms);
  }
}

errors::Status TestKWallet::startDaemon() {
  m_daemon.reset();
  SORVO_TRY_ASSIGN(ChildProcess daemon,
                   ChildProcess::spawn({.argv = {"/usr/bin/kwalletd5"},
                                        .env = m_desktop.env,
                                        .stderrFile = m_desktop.root() + "/kwalletd5.log"}));
  m_daemon = std::make_unique<ChildProcess>(std::move(daemon));
  return waitForSecretService(busAddress());
}

errors::Result<std::unique_ptr<TestKWallet>> TestKWallet::start(Wallet wallet) {
  std::unique_ptr<TestKWallet> kw(new TestKWallet());
  SORVO_TRY_ASSIGN(kw->m_desktop, DesktopSession::start("sorvo-kwallet"));
  const std::string& root = kw->m_desktop.root();
  SORVO_TRY(writeFile(root + "/config/kwalletrc", kConfig));
  if (::mkdir((root + "/data/kwalletd").c_str(), 0700) != 0) {
    return errors::fromErrno(errno, root + "/data/kwalletd");
  }
  SORVO_TRY(writeFile(root + "/data/kwalletd/" + kWallet + ".salt", kSalt));
  SORVO_TRY(kw->startDaemon());
  if (wallet == Wallet::None) return kw;

  SORVO_TRY_ASSIGN(const std::string key, walletKey());
  const std::vector<std::string> pamOpen = {
      "org.kde.KWallet.pamOpen", std::string("string:") + kWallet, "array:byte:" + key, "int32:0"};
  // The first call creates the wallet, but the Secret Service lists only
  // the wallets it found when it started: start again and reopen it.
  SORVO_TRY(kw->dbusCall(pamOpen));
  SORVO_TRY(kw->waitUntilOpen());
  SORVO_TRY(kw->startDaemon());
  SORVO_TRY(kw->dbusCall(pamOpen));
  SORVO_TRY(kw->waitUntilOpen());
  // Its collection shows as locked until an unlock prompt has run; for an
  // open wallet that prompt shows no dialog.
  SORVO_TRY(unlockSecretCollections(kw->busAddress()));
  return kw;
}

errors::Status TestKWallet::lock() const {
  SORVO_TRY(dbusCall({"org.kde.KWallet.closeAllWallets"}));
  return {};
}

void TestKWallet::kill() {
  if (m_daemon) ::kill(m_daemon->pid(), SIGKILL);
}

}  // namespace sorvo::support
