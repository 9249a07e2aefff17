/*
 * Runs KeePassXC in a desktop session of its own and reads back what its database file holds.
 * start() creates the database with keepassxc-cli, for Database::Exposed edits an XML export of it
 * and imports the result, then launches the application and waits for its window and the Secret
 * Service. items() exports that same file and has a Python script turn the XML into lines for
 * parseSecretItems(). Both use run() for the helper programs and share the password file and the
 * database path that start() sets up.
 */
#include "support/keepassxc.hpp"

#include <signal.h>

#include <filesystem>

namespace sorvo::support {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = TestKeePassXC::kPassword;

// Secret Service integration on; no tray, no update check, no notification,
// no memory of other databases. Access and deletion are confirmed in
// dialogs, as they are for a user who has changed nothing.
constexpr const char* kConfig =
    "[General]\n"
    "ConfigVersion=2\n"
    "SingleInstance=false\n"
    "RememberLastDatabases=false\n"
    "RememberLastKeyFiles=false\n"
    "OpenPreviousDatabasesOnStartup=false\n"
    "UpdateCheckMessageShown=true\n"
    "\n"
    "[GUI]\n"
    "CheckForUpdates=false\n"
    "ShowTrayIcon=false\n"
    "MinimizeOnStartup=false\n"
    "\n"
    "[Browser]\n"
    "Enabled=false\n"
    "\n"
    "[FdoSecrets]\n"
    "Enabled=true\n"
    "ShowNotification=false\n";

// Runs a program to its end (20 s at most) with standard input from a file.
errors::Result<std::string> run(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env, const std::string& input,
                                const std::string& log) {
  SORVO_TRY_ASSIGN(ChildProcess child, ChildProcess::spawn({.argv = argv,
                                                            .env = env,
                                                            .stdinFile = input,
                                                            .captureStdout = true,
                                                            .stderrFile = log}));
  // Output is drained before the wait, since a child blocked on a full pipe would not exit.
  SORVO_TRY_ASSIGN(std::string out, child.readAll(20s));
  SORVO_TRY_ASSIGN(const int status, child.wait(20s));
  // The error names argv[1], the subcommand or script, so callers must pass at least two entries.
  if (status != 0) return errors::message(argv[1] + " ended with status " + std::to_string(status));
  return out;
}

// Each character adds 6 bits, and once 8 or more are pending the oldest 8 leave as a byte. For
// "TW" the values 19 and 22 give 1238 in 12 bits; 1238 >> 4 is 77, 'M', and 4 bits stay pending.
// Decoding stops at the first '=' and drops leftover bits; any other character outside the
// alphabet, a newline included, is an error.
errors::Result<std::string> base64Decode(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto at = kAlphabet.find(c);
    if (at == std::string::npos) return errors::message("not base64: " + text);
    bits = (bits << 6) | unsigned(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 0xff));
    }
  }
  return out;
}

// "{c952c9d0-c0fd-4288-9ae4-e487f2c4adb8}" for the 16 bytes of a UUID.
std::string braced(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // Where char is signed, a byte such as 0xc9 is negative and would index before kHex without
    // the cast.
    out += kHex[static_cast<unsigned char>(bytes[i]) >> 4];
    out += kHex[static_cast<unsigned char>(bytes[i]) & 15];
  }
  return out + "}";
}

// The exported database with its root group exposed to the Secret Service.
errors::Result<std::string> exposeRootGroup(const std::string& xml) {
  // The first UUID after <Root> is taken as the root group's. A failed find yields npos, and a
  // search starting at npos fails too, so one check afterwards covers the whole chain.
  const auto root = xml.find("<Root>");
  const auto uuidAt = xml.find("<UUID>", root);
  const auto uuidEnd = xml.find("</UUID>", uuidAt);
  const auto metaEnd = xml.find("</Meta>");
  if (root == std::string::npos || uuidAt == std::string::npos || uuidEnd == std::string::npos ||
      metaEnd == std::string::npos) {
    return errors::message("unexpected database export");
  }
  // The 6 is the length of "<UUID>". With uuidAt 100 and uuidEnd 130, the 24 characters from 106
  // are decoded, which is the base64 length of 16 bytes.
  SORVO_TRY_ASSIGN(const std::string uuid,
                   base64Decode(xml.substr(uuidAt + 6, uuidEnd - uuidAt - 6)));
  if (uuid.size() != 16) return errors::message("unexpected group UUID");
  std::string out = xml;
  out.insert(metaEnd, "<CustomData><Item><Key>FDO_SECRETS_EXPOSED_GROUP</Key><Value>" +
                          braced(uuid) + "</Value></Item></CustomData>");
  return out;
}

}  // namespace

TestKeePassXC::~TestKeePassXC() {
  // It ignores SIGTERM while a dialog is open, and a test may end with one.
  kill();
}

errors::Result<std::unique_ptr<TestKeePassXC>> TestKeePassXC::start(Database database) {
  // Owned from the start, so an early return destroys it; kill() copes with m_app still being
  // null.
  std::unique_ptr<TestKeePassXC> kp(new TestKeePassXC());
  SORVO_TRY_ASSIGN(kp->m_desktop, DesktopSession::start("sorvo-keepassxc"));
  const std::string& root = kp->m_desktop.root();
  const auto& env = kp->m_desktop.env;
  // Commands that set a password with -p read it and its repetition; those that open a database
  // read it once.
  const std::string once = root + "/password", twice = root + "/password-twice";
  SORVO_TRY(writeFile(once, std::string(kPassword) + "\n"));
  SORVO_TRY(writeFile(twice, std::string(kPassword) + "\n" + kPassword + "\n"));
  const std::string log = root + "/keepassxc.log";

  // keepassxc-cli cannot set custom data: create, export, edit, import.
  const std::string created = root + "/created.kdbx", exposed = root + "/exposed.kdbx";
  SORVO_TRY(run({"/usr/bin/keepassxc-cli", "db-create", "-p", created}, env, twice, log));
  std::string opened = created;
  if (database == Database::Exposed) {
    SORVO_TRY_ASSIGN(
        const std::string xml,
        run({"/usr/bin/keepassxc-cli", "export", "-f", "xml", created}, env, once, log));
    SORVO_TRY_ASSIGN(const std::string edited, exposeRootGroup(xml));
    SORVO_TRY(writeFile(root + "/exposed.xml", edited));
    SORVO_TRY(run({"/usr/bin/keepassxc-cli", "import", "-p", root + "/exposed.xml", exposed}, env,
                  twice, log));
    opened = exposed;
  }
  kp->m_database = opened;
  SORVO_TRY(writeFile(root + "/keepassxc.ini", kConfig));
  SORVO_TRY_ASSIGN(ChildProcess app,
                   ChildProcess::spawn({.argv = {"/usr/bin/keepassxc", "--config",
                                                 root + "/keepassxc.ini", "--pw-stdin", opened},
                                        .env = env,
                                        .stdinFile = once,
                                        .stderrFile = log}));
  kp->m_app = std::make_unique<ChildProcess>(std::move(app));
  // Its window is named after the database once that is unlocked; the
  // Secret Service lists a database that is not exposed until then.
  SORVO_TRY(kp->m_desktop.display->waitForWindow(
      "^" + std::filesystem::path(opened).filename().string() + " - KeePassXC$", 20s));
  // The expected end state depends on the database: an exposed one must appear as a collection,
  // otherwise the list must be empty.
  SORVO_TRY(waitForSecretService(
      kp->busAddress(), database == Database::Exposed ? Collections::Some : Collections::None));
  return kp;
}

errors::Result<std::vector<KeyringItem>> TestKeePassXC::items() const {
  const std::string& root = m_desktop.root();
  // Reads the database file rather than asking the Secret Service, so no access dialog comes up
  // and only saved items are seen.
  SORVO_TRY_ASSIGN(const std::string xml,
                   run({"/usr/bin/keepassxc-cli", "export", "-f", "xml", m_database}, m_desktop.env,
                       root + "/password", root + "/keepassxc-cli.log"));
  // run() feeds standard input from a file, so the XML goes through one to reach the script.
  SORVO_TRY(writeFile(root + "/export.xml", xml));
  SORVO_TRY_ASSIGN(const std::string lines,
                   run({"/usr/bin/python3", secretScriptsDir() + "/keepassxc_items.py"},
                       m_desktop.env, root + "/export.xml", root + "/keepassxc-cli.log"));
  return parseSecretItems(lines);
}

void TestKeePassXC::kill() {
  // The :: picks the system call; a plain kill would name this method.
  if (m_app) ::kill(m_app->pid(), SIGKILL);
}

}  // namespace sorvo::support
