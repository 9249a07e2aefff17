/*
 * Runs throwaway D-Bus and gnome-keyring daemons as child processes and reaches a Secret Service
 * through secret_items.py, started anew for each operation. PrivateBus::start comes first, because
 * the address its daemon prints goes into the environment of the keyring daemon and of each script
 * run. TestKeyring::start then waits through that script for the state it was asked for, and hands
 * bus, directory and daemon to one object that owns them. The item functions need just an address,
 * so they also serve other Secret Service daemons. Listed items come back as hex text, one a line.
 */
#include "support/keyring.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

namespace sorvo::support {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPassword = "throwaway-password";

// No service directory is named, so the bus has nothing to activate. The policy lets any
// connection own any name, which a daemon needs in order to claim org.freedesktop.secrets.
std::string busConfig(const std::string& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
         socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

std::string unhex(const std::string& hex) {
  std::string out;
  // Two digits make one byte, so "2f61" gives "/a". An empty field gives an empty string, and a
  // pair without hex digits, such as "zz", makes std::stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Tabs separate collection, label and secret, then one name=value field per attribute. The fields
// "2f61", "6b", "-" and "75=62" give collection "/a", label "k", an unread secret and the
// attribute u = b. Hex keeps a tab, newline or '=' inside the data from splitting it.
KeyringItem parseItem(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  KeyringItem item;
  // std::getline yields no field after a trailing tab, so an item with an empty secret and no
  // attributes arrives as two fields. Padding to three keeps the indexing below in range.
  fields.resize(std::max<size_t>(fields.size(), 3));
  item.collection = unhex(fields[0]);
  item.label = unhex(fields[1]);
  // The marker must bypass unhex, which would turn this single character into an empty string, the
  // same as an empty secret.
  item.secret = fields[2] == "-" ? "-" : unhex(fields[2]);
  for (size_t i = 3; i < fields.size(); ++i) {
    const auto eq = fields[i].find('=');
    item.attributes[unhex(fields[i].substr(0, eq))] = unhex(fields[i].substr(eq + 1));
  }
  return item;
}

errors::Result<std::string> runItemsScript(const std::string& address,
                                           const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPython, secretScriptsDir() + "/secret_items.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The limit is longer than the 10 s waits that the script runs, so such a wait can end with its
  // own error first.
  return outputOf(argv, cleanEnvironment({"DBUS_SESSION_BUS_ADDRESS=" + address}), 20s);
}

// Its warnings about missing prompters go to a log beside its files.
errors::Result<ChildProcess> startKeyringDaemon(const std::string& root,
                                                const std::vector<std::string>& env,
                                                const std::string& passwordFile, bool unlock) {
  std::vector<std::string> argv = {"/usr/bin/gnome-keyring-daemon", "--foreground",
                                   "--components=secrets"};
  // With --unlock the daemon reads the password from its standard input, so this option and the
  // stdin file below go together.
  if (unlock) argv.push_back("--unlock");
  ChildProcess::Options options{.argv = argv, .env = env, .stderrFile = root + "/daemon.log"};
  if (unlock) options.stdinFile = passwordFile;
  return ChildProcess::spawn(options);
}

}  // namespace

// __FILE__ is the path the compiler was given, so the scripts must still lie beside this source
// when the tests run.
std::string secretScriptsDir() { return std::filesystem::path(__FILE__).parent_path().string(); }

std::vector<std::string> PrivateBus::environment() const {
  return {"DBUS_SESSION_BUS_ADDRESS=" + m_address};
}

errors::Result<std::unique_ptr<PrivateBus>> PrivateBus::start() {
  SORVO_TRY_ASSIGN(TempDir dir, TempDir::create("sorvo-bus"));
  const std::string config = dir.path() + "/bus.conf";
  SORVO_TRY(writeFile(config, busConfig(dir.path() + "/socket")));
  SORVO_TRY_ASSIGN(ChildProcess daemon,
                   ChildProcess::spawn({.argv = {"/usr/bin/dbus-daemon", "--config-file=" + config,
                                                 "--nofork", "--print-address=1"},
                                        .env = cleanEnvironment({}),
                                        .captureStdout = true,
                                        .stderrFile = dir.path() + "/daemon.log"}));
  // The daemon prints its address once it listens, so reading this line also waits until clients
  // can connect.
  SORVO_TRY_ASSIGN(std::string address, daemon.readLine(10s));
  return std::unique_ptr<PrivateBus>(
      new PrivateBus(std::move(dir), std::move(daemon), std::move(address)));
}

std::vector<KeyringItem> parseSecretItems(const std::string& lines) {
  std::vector<KeyringItem> items;
  std::stringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) items.push_back(parseItem(line));
  }
  return items;
}

errors::Result<std::vector<KeyringItem>> listSecretItems(const std::string& address) {
  SORVO_TRY_ASSIGN(std::string out, runItemsScript(address, {"list"}));
  return parseSecretItems(out);
}

errors::Status clearSecretItems(const std::string& address) {
  SORVO_TRY(runItemsScript(address, {"clear"}));
  return {};
}

errors::Status waitForSecretService(const std::string& address, Collections collections) {
  std::vector<std::string> args = {"wait"};
  // Any adds neither option, so the plain wait is used.
  if (collections == Collections::Some) args.push_back("--any");
  if (collections == Collections::None) args.push_back("--none");
  SORVO_TRY(runItemsScript(address, args));
  return {};
}

errors::Status unlockSecretCollections(const std::string& address) {
  SORVO_TRY(runItemsScript(address, {"unlock"}));
  return {};
}

errors::Status lockSecretCollections(const std::string& address) {
  SORVO_TRY(runItemsScript(address, {"lock"}));
  return {};
}

errors::Status setSecretItem(const std::string& address, const std::string& username,
                             const std::string& secret) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Hex lets bytes such as NUL pass through a command-line argument. The cast matters where char
  // is signed: byte 0xe9 must index with 14 and 9, giving "e9", not with a negative number.
  for (const char c : secret) {
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[static_cast<unsigned char>(c) & 15];
  }
  SORVO_TRY(runItemsScript(address, {"set", username, hex}));
  return {};
}

errors::Result<std::unique_ptr<TestKeyring>> TestKeyring::start(Lock lock) {
  SORVO_TRY_ASSIGN(auto bus, PrivateBus::start());
  SORVO_TRY_ASSIGN(TempDir dir, TempDir::create("sorvo-keyring"));
  const std::string& root = dir.path();
  // The daemon's home, data, config and runtime paths all point below the temp directory, which
  // keeps it off the user's own keyrings.
  for (const char* sub : {"/home", "/data", "/config", "/runtime"}) {
    if (::mkdir((root + sub).c_str(), 0700) != 0) return errors::fromErrno(errno, root + sub);
  }
  const std::string passwordFile = root + "/password";
  SORVO_TRY(writeFile(passwordFile, kPassword));
  const auto env = cleanEnvironment({"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                                     "XDG_CONFIG_HOME=" + root + "/config",
                                     "XDG_RUNTIME_DIR=" + root + "/runtime",
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus->address()});
  if (lock == Lock::NoKeyring) {
    SORVO_TRY_ASSIGN(ChildProcess bare, startKeyringDaemon(root, env, passwordFile, false));
    SORVO_TRY(runItemsScript(bus->address(), {"wait"}));
    return std::unique_ptr<TestKeyring>(
        new TestKeyring(std::move(bus), std::move(dir), std::move(bare)));
  }
  // The first start creates the login collection with the password.
  SORVO_TRY_ASSIGN(ChildProcess daemon, startKeyringDaemon(root, env, passwordFile, true));
  // This wait must end before the stop below, or the restart might find no login collection on
  // disk.
  SORVO_TRY(runItemsScript(bus->address(), {"wait", "--login", "--unlocked"}));
  if (lock == Lock::Locked) {
    // A restart without the password leaves that collection locked.
    daemon.stop();
    // The same environment means the same data directory, so this daemon finds the collection that
    // the first one created.
    SORVO_TRY_ASSIGN(ChildProcess locked, startKeyringDaemon(root, env, passwordFile, false));
    SORVO_TRY(runItemsScript(bus->address(), {"wait", "--login"}));
    return std::unique_ptr<TestKeyring>(
        new TestKeyring(std::move(bus), std::move(dir), std::move(locked)));
  }
  return std::unique_ptr<TestKeyring>(
      new TestKeyring(std::move(bus), std::move(dir), std::move(daemon)));
}

// One static shared by all fixtures derived from KeyringSuite; each suite fills it at its start
// and empties it at its end.
std::unique_ptr<TestKeyring> KeyringSuite::s_keyring;

void KeyringSuite::SetUpTestSuite() {
  auto started = TestKeyring::start();
  // A failed ASSERT only leaves this function, with s_keyring still null; SetUp checks for that
  // before it uses the pointer.
  ASSERT_TRUE(started.ok()) << started.error().message();
  s_keyring = std::move(*started);
}

void KeyringSuite::TearDownTestSuite() { s_keyring.reset(); }

void KeyringSuite::SetUp() {
  ASSERT_NE(s_keyring, nullptr);
  ASSERT_TRUE(s_keyring->clear().ok());
}

}  // namespace sorvo::support
