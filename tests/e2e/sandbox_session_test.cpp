// The built sorvo against the built sandbox (SORVO_SANDBOX): a whole session
// the way a user runs it, with access tokens so short-lived that a refresh
// happens on the way; the sign-in ending expired or denied; and the
// sandbox's /device page filled in and approved in a real headless browser.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/secret_process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::lines;
using support::readFile;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Keys into the map that stored() builds from the keyring's item labels. They must equal the
// labels character for character, because the tests look them up with at(), which throws on a
// missing key.
const char* const kAccessLabel = "Password for 'access_token' on 'sorvo-cli'";
const char* const kRefreshLabel = "Password for 'refresh_token' on 'sorvo-cli'";

// A missing variable is recorded as a failure but does not stop the caller. The empty string is
// returned because a std::string must not be built from a null pointer.
std::string binary(const char* variable) {
  const char* path = std::getenv(variable);
  EXPECT_NE(path, nullptr) << variable << " names no binary";
  return path ? path : "";
}

using support::Sandbox;

// One keyring for the suite (emptied before every test) and a home of each
// test's own.
class SandboxSession : public support::KeyringSuite {
 protected:
  void SetUp() override {
    KeyringSuite::SetUp();
    // A fatal assertion in the base SetUp() only returns from that function, so its failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    auto dir = support::TempDir::create("sorvo-sandbox-session");
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    m_dir = std::make_unique<support::TempDir>(std::move(*dir));
    // The temporary stream creates the file and closes it within this statement. startLogin()
    // later hands the file to the child as its standard input.
    std::ofstream(home() / "empty-input");
  }

  fs::path home() const { return m_dir->path(); }
  fs::path config() const { return home() / "config.toml"; }
  std::string sandboxLog() const { return (home() / "sandbox.log").string(); }

  // The whole environment of a run, as used by both sorvo() and startLogin(). HOME and the config
  // path lie in the test's own directory, so what one command saves there is seen by the next
  // command of the same test.
  std::map<std::string, std::string> env(const std::string& base) const {
    std::map<std::string, std::string> vars = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", home().string()},
        {"SORVO_CONFIG", config().string()},
        {"SORVO_API_BASE", base},
        {"TZ", "UTC"},
    };
    // The keyring's variables are assigned last, so they replace an entry of the same name above.
    for (const auto& [name, value] : support::variablesOf(s_keyring->environment())) {
      vars[name] = value;
    }
    return vars;
  }

  // Runs one command to its end. The working directory is home(), which is why the tests can pass
  // bare names such as "answers.json" and "dark.md" and then find the files under home().
  support::ProcessResult sorvo(const std::string& base, std::vector<std::string> args,
                               std::string input = "") const {
    return support::runProgram({.program = binary("SORVO_BINARY"),
                                .args = std::move(args),
                                .env = env(base),
                                .input = std::move(input),
                                .cwd = home().string()});
  }

  // `sorvo auth login` started in the background, its standard input an
  // empty file (so no browser is started), its output read line by line.
  std::unique_ptr<support::ChildProcess> startLogin(const std::string& base) const {
    std::vector<std::string> vars;
    for (const auto& [k, v] : env(base)) vars.push_back(k + "=" + v);
    // Standard output goes through a pipe, so the code can be read while the login still waits.
    // Standard error goes to a file, which the tests read after the process has ended.
    auto child = support::ChildProcess::spawn({.argv = {binary("SORVO_BINARY"), "auth", "login"},
                                               .env = vars,
                                               .stdinFile = (home() / "empty-input").string(),
                                               .captureStdout = true,
                                               .stderrFile = (home() / "login.err").string()});
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and null returned. Callers must check for null before using the child.
    if (!child.ok()) {
      ADD_FAILURE() << child.error().message();
      return nullptr;
    }
    return std::make_unique<support::ChildProcess>(std::move(*child));
  }

  // The user code that a login started by startLogin() printed.
  static std::string userCodeOf(support::ChildProcess& login) {
    // This consumes the first line of output, so it must be the first read from the login, and a
    // later readLine() yields the second line.
    auto first = login.readLine(20s);
    EXPECT_TRUE(first.ok()) << first.error().message();
    if (!first.ok()) return "";
    std::smatch m;
    // The match results hold iterators into this string, so it has to be a named object that lives
    // as long as they are used.
    const std::string text = *first;
    EXPECT_TRUE(std::regex_match(text, m, std::regex("First copy your one-time code: (.+)")))
        << text;
    // A failed match leaves the results empty, and the function then returns "" after the failure
    // recorded above.
    return m.size() > 1 ? m[1].str() : "";
  }

  // Maps each item's label to its secret, so items sharing a label would collapse into one entry.
  // A keyring that cannot be read also gives an empty map, but with a failure recorded, so it does
  // not pass for an emptied keyring.
  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> secrets;
    auto items = s_keyring->items();
    EXPECT_TRUE(items.ok()) << items.error().message();
    if (items.ok()) {
      for (const auto& item : *items) secrets[item.label] = item.secret;
    }
    return secrets;
  }

  // Null until SetUp() has made the directory. home(), and with it config(), sandboxLog() and
  // env(), dereference it without a check.
  std::unique_ptr<support::TempDir> m_dir;
};

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it. The argument is evaluated again when the failure message is built, so pass a variable, not a
// call that runs a program.
#define EXPECT_RUN(result, code) \
  EXPECT_EQ((result).status, code) << "stdout:\n" << (result).out << "stderr:\n" << (result).err

// Solution paths of `request view` output: identifier, then the option
// labels, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> pathsOf(const std::string& view) {
  std::vector<std::pair<std::string, std::vector<std::string>>> paths;
  // The identifier is the parenthesised text that ends the line: "1. Which screens (all)? (sp_1)"
  // gives "sp_1", because the greedy part before it takes in the earlier parentheses.
  const std::regex path(R"(\d+\. .* \(([^()]+)\))");
  // The label runs to the last " — " of the line, since the first group is greedy: "   - A — B —
  // C" gives "A — B".
  const std::regex option("   - (.*) — .*");
  std::smatch m;
  for (const std::string& line : lines(view)) {
    // An option belongs to the path line most recently seen. One that comes before any path is
    // skipped, because back() on an empty vector is undefined.
    if (std::regex_match(line, m, path)) {
      paths.push_back({m[1].str(), {}});
    } else if (!paths.empty() && std::regex_match(line, m, option)) {
      paths.back().second.push_back(m[1].str());
    }
  }
  return paths;
}

// The steps build on one another through the sandbox, the keyring and the config file, so moving
// or dropping one changes the counts and states that later ones expect.
TEST_F(SandboxSession, AWholeSessionWithARefreshOnTheWay) {
  Sandbox sandbox(sandboxLog(), {"--auto-approve", "--poll-interval", "1", "--token-ttl", "2"});
  const std::string& base = sandbox.base();
  ASSERT_FALSE(base.empty()) << sandbox.error();

  // Sign in and look around.
  auto r = sorvo(base, {"auth", "login"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, MatchesRegex("First copy your one-time code: [B-Z]{4}-[B-Z]{4}\n"
                                  "Open " +
                                  base +
                                  "/device and enter the code.\n"
                                  "Waiting for approval...\nLogged in.\n"));
  // Kept as a copy to compare with the pair found after the refresh. The count of two is asserted
  // first because both labels are looked up later.
  const auto firstPair = stored();
  ASSERT_EQ(firstPair.size(), 2u);

  r = sorvo(base, {"auth", "status"});
  EXPECT_RUN(r, 0);
  EXPECT_EQ(r.out,
            "Logged in as Robin Ashby (robin@larkspur.example)\n"
            "Workspace: (not set)\nProject:   (not set)\n");
  r = sorvo(base, {"workspace", "list"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, MatchesRegex("(.|\n)*ws_larkspur +Larkspur Labs +Owner +2\n"
                                  "ws_harbor +Harbor & Finch +Member +1\n"));
  r = sorvo(base, {"project", "list", "--quiet"});
  EXPECT_RUN(r, 0);
  EXPECT_EQ(r.out, "prj_field\nprj_dispatch\nprj_storefront\n");
  r = sorvo(base, {"project", "switch", "prj_field"});
  EXPECT_RUN(r, 0);
  EXPECT_EQ(r.out, "Project set to Field App\n");
  // Only the project was chosen, yet the status now names its workspace too.
  r = sorvo(base, {"auth", "status"});
  EXPECT_THAT(r.out, HasSubstr("Workspace: Larkspur Labs\nProject:   Field App\n"));

  // The access token lapses; the next command refreshes the pair and goes
  // on, and the keyring holds the new pair.
  std::this_thread::sleep_for(2500ms);
  r = sorvo(base, {"request", "list", "--quiet"});
  EXPECT_RUN(r, 0);
  // Quiet output has no header line, so six lines are six requests. The capture from standard
  // input below adds the seventh.
  EXPECT_EQ(lines(r.out).size(), 6u);
  EXPECT_THAT(r.out, StartsWith("req_timesheet_dst\nreq_signature_crash\n"));
  const auto secondPair = stored();
  // Both tokens must differ: a refresh that renewed the access token and kept the old refresh
  // token would fail here.
  EXPECT_NE(secondPair.at(kAccessLabel), firstPair.at(kAccessLabel));
  EXPECT_NE(secondPair.at(kRefreshLabel), firstPair.at(kRefreshLabel));

  // Captures: one joins the request it speaks of, one from standard input
  // starts a new request.
  r = sorvo(base, {"capture", "create", "-m", "Photos vanish when the upload happens offline",
                   "--tag", "mobile", "--origin", "ticket-4711"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, MatchesRegex("Capture cap_[0-9]+ created.\n"));
  // The "-" argument takes the text from standard input. That text starts with a newline and
  // spaces, and the list below must still show its sentence.
  r = sorvo(base, {"capture", "create", "-", "--quiet"},
            "\n  Invoices should carry our company logo\n");
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, MatchesRegex("cap_[0-9]+\n"));
  r = sorvo(base, {"request", "list"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, HasSubstr("Invoices should carry our company logo"));
  EXPECT_EQ(lines(r.out).size(), 8u);  // the header and seven requests
  r = sorvo(base, {"request", "view", "req_offline_photos"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, HasSubstr("\nCaptures: 4\n"));
  EXPECT_THAT(r.out, HasSubstr("RIGE: reach 9 x impact 3 x goal 1.2 / effort 4\n"));

  // Regenerate with an expectation, answer the new paths, draft the spec.
  r = sorvo(base, {"request", "regenerate", "req_dark_mode", "-e", "works with gloves on"});
  EXPECT_RUN(r, 0);
  EXPECT_EQ(r.out,
            "Regenerating solution paths for \"Dark mode for night shifts\" (status: "
            "needs_answers)\n");
  r = sorvo(base, {"request", "view", "req_dark_mode"});
  EXPECT_RUN(r, 0);
  const auto paths = pathsOf(r.out);
  // Fatal, because the answers below index the first and the third path.
  ASSERT_EQ(paths.size(), 3u) << r.out;
  EXPECT_THAT(r.out, HasSubstr("1. How should the solution meet the expectation “works with "
                               "gloves on”? ("));
  // The path identifiers and the option label are taken from the output just read. The first path
  // is answered with its second listed option, the third with a text of the user's own marked
  // custom, and the second path is left out. The stream closes at the end of the statement, so the
  // file is complete before the command reads it.
  std::ofstream(home() / "answers.json")
      << R"({"answers":[{"solution_path_id":")" << paths[0].first << R"(","selections":[{"label":")"
      << paths[0].second.at(1) << R"(","custom":false}]},)"
      << R"({"solution_path_id":")" << paths[2].first
      << R"(","selections":[{"label":"Night-shift crews","custom":true}]}]})";
  // A bare array instead of an object with "answers", naming a path that the request does not
  // have. The expected HTTP 422 shows that the file gets as far as the service and is refused
  // there.
  std::ofstream(home() / "bad-answers.json")
      << R"([{"solution_path_id":"sp_op_retry","selections":[{"label":"Only on Wi-Fi"}]}])";
  // The refused draft comes first, so the accepted one after it also shows that a refusal leaves
  // the request ready for drafting.
  r = sorvo(base, {"request", "draft", "req_dark_mode", "-f", "bad-answers.json"});
  EXPECT_RUN(r, 1);
  EXPECT_EQ(r.err, "sorvo: unknown_solution_path (HTTP 422)\n");
  r = sorvo(base, {"request", "draft", "req_dark_mode", "-f", "answers.json"});
  EXPECT_RUN(r, 0);
  EXPECT_EQ(r.out, "Drafting spec for \"Dark mode for night shifts\" (status: drafted)\n");

  // The new spec: listed first, read, downloaded, locked.
  r = sorvo(base, {"spec", "list", "--quiet"});
  EXPECT_RUN(r, 0);
  const auto specIds = lines(r.out);
  ASSERT_EQ(specIds.size(), 3u) << r.out;
  const std::string spec = specIds[0];
  r = sorvo(base, {"spec", "view", spec});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, StartsWith("# Dark mode for night shifts\n"));
  EXPECT_THAT(r.out, HasSubstr("- **Cover “works with gloves on” for the most common case**"));
  EXPECT_THAT(r.out, HasSubstr("- **Night-shift crews** (our own answer)"));
  const std::string view = r.out;
  r = sorvo(base, {"spec", "download", spec, "-o", "dark.md"});
  EXPECT_RUN(r, 0);
  // The download is the view without its first line: from "# Title\nbody" the file holds "body".
  // If the view had no newline, npos + 1 would wrap to 0 and the whole text would be compared.
  EXPECT_EQ(readFile(home() / "dark.md"), view.substr(view.find('\n') + 1));
  // Locking twice must give the same message and status both times, so a repeated lock is not an
  // error.
  for (int i = 0; i < 2; ++i) {
    r = sorvo(base, {"spec", "lock", spec});
    EXPECT_RUN(r, 0);
    EXPECT_EQ(r.out, "Spec \"Dark mode for night shifts\" locked.\n");
  }
  r = sorvo(base, {"spec", "lock", "spec_jp_address"});
  // In this session a 401 or 403 answer ends the command with status 2, while 404, 409 and 422 end
  // it with 1.
  EXPECT_RUN(r, 2);
  EXPECT_EQ(r.err, "sorvo: forbidden (HTTP 403)\n");
  // The same file was accepted before the lock, so the lock is what makes this run fail.
  r = sorvo(base, {"request", "draft", "req_dark_mode", "-f", "answers.json"});
  EXPECT_RUN(r, 1);
  EXPECT_EQ(r.err, "sorvo: spec_locked (HTTP 409)\n");
  r = sorvo(base, {"request", "view", "req_nowhere"});
  EXPECT_RUN(r, 1);
  EXPECT_EQ(r.err, "sorvo: not_found (HTTP 404)\n");

  // Sources: index one that never was.
  r = sorvo(base, {"source", "list"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, MatchesRegex("(.|\n)*\nsrc_interviews +upload +documents +Customer "
                                  "interviews, second quarter +- +never\n"));
  r = sorvo(base, {"source", "index", "src_interviews"});
  EXPECT_RUN(r, 0);
  EXPECT_EQ(r.out, "Indexing triggered for source src_interviews\n");
  r = sorvo(base, {"source", "list"});
  EXPECT_THAT(r.out, MatchesRegex("(.|\n)*\nsrc_interviews +upload +documents +Customer "
                                  "interviews, second quarter +indexed +20[0-9-]+ [0-9:]+\n"));

  // Sign out: the session ends at the service too.
  const std::string lastAccess = stored().at(kAccessLabel);
  r = sorvo(base, {"auth", "logout"});
  EXPECT_RUN(r, 0);
  EXPECT_EQ(r.out, "Logged out.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(stored().empty());
  EXPECT_FALSE(fs::exists(config()));
  auto options = support::ProcessOptions{
      .program = binary("SORVO_BINARY"), .args = {"auth", "status"}, .env = env(base)};
  // With the keyring empty, the token is handed over through the environment. The 401 then comes
  // from the service itself, not from a client that merely forgot its login.
  options.env["SORVO_TOKEN"] = lastAccess;
  r = support::runProgram(options);
  EXPECT_RUN(r, 2);
  EXPECT_EQ(r.err, "sorvo: invalid_token (HTTP 401)\n");
}

TEST_F(SandboxSession, ASignInEndsWhenTheCodeExpiresOrIsDenied) {
  {
    // Nobody approves this login and its code lives for one second, so the command ends by itself
    // and can be run in the foreground.
    Sandbox sandbox(sandboxLog(), {"--poll-interval", "1", "--code-ttl", "1"});
    ASSERT_FALSE(sandbox.base().empty()) << sandbox.error();
    const auto r = sorvo(sandbox.base(), {"auth", "login"});
    EXPECT_RUN(r, 1);
    EXPECT_EQ(r.err, "sorvo: login timed out: device code expired\n");
  }
  {
    Sandbox sandbox(sandboxLog(), {"--poll-interval", "1"});
    ASSERT_FALSE(sandbox.base().empty()) << sandbox.error();
    // Run in the background, because the code it prints has to be sent back to the sandbox while
    // it is still waiting.
    auto login = startLogin(sandbox.base());
    ASSERT_NE(login, nullptr);
    const std::string code = userCodeOf(*login);
    httplib::Client page(sandbox.base());
    const auto denied = page.Post("/device", "user_code=" + code + "&action=deny",
                                  "application/x-www-form-urlencoded");
    // The result is false when no HTTP answer arrived at all, and must not be dereferenced then.
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 200);
    auto status = login->wait(20s);
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(readFile(home() / "login.err"), "sorvo: access_denied (HTTP 400)\n");
  }
  // Checked after both sign-ins, so neither the expired nor the denied one may leave a token
  // behind.
  EXPECT_TRUE(stored().empty());
}

// A headless Chromium driven over its DevTools pipe (fd 3 in, fd 4 out):
// one JSON message per NUL-terminated chunk.
class Browser {
 public:
  explicit Browser(const fs::path& profile) {
    // Everything the child needs is made before the fork: after it, the
    // child only calls what is safe in a copy of a threaded process.
    const std::string log = (profile / "chromium.log").string();
    // These strings are named objects because argv and envp keep only their c_str() pointers,
    // which must stay valid until execve().
    const std::string dataDir = "--user-data-dir=" + (profile / "data").string();
    const std::string home = "HOME=" + profile.string();
    const char* argv[] = {"/usr/bin/chromium",
                          "--headless",
                          "--no-sandbox",
                          "--disable-gpu",
                          "--disable-dev-shm-usage",
                          "--no-first-run",
                          "--remote-debugging-pipe",
                          dataDir.c_str(),
                          "about:blank",
                          nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", home.c_str(), nullptr};
    // A browser that died must fail the test, not end it with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int toBrowser[2], fromBrowser[2];
    // On failure the descriptors keep their value of -1. A later send() then fails its write and
    // returns "", which the test notices as a missing target.
    if (::pipe(toBrowser) != 0 || ::pipe(fromBrowser) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      // Out of the way of 3 and 4 first, then into place.
      const int in = ::fcntl(toBrowser[0], F_DUPFD, 10);
      // pipe() may itself have returned 3 or 4. If the write end were 3, putting the read end on 3
      // would close it before it was copied to 4. Duplicates numbered 10 or higher cannot collide
      // in this way.
      const int out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
      ::dup2(in, 3);
      ::dup2(out, 4);
      const int devnull = ::open("/dev/null", O_RDWR);
      const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(devnull, 0);
      ::dup2(err, 1);
      ::dup2(err, 2);
      // This also closes the child's copies of the parent's pipe ends. With its own copy of the
      // command pipe's write end left open, the browser would never see end of file there when the
      // parent closes its end.
      for (int fd = 5; fd < 1024; ++fd) ::close(fd);
      ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
      ::_exit(127);
    }
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    // The child's ends were closed just above, so once the browser is gone a read from m_out
    // reports end of file instead of waiting for more.
    m_in = toBrowser[1];
    m_out = fromBrowser[0];
  }

  ~Browser() {
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
    // With no child there is nothing to signal, and kill() with -1 would go to every process this
    // user may signal.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // Up to 50 waits of 100 ms give the browser about five seconds to end after SIGTERM. Only then
    // is it killed, and the final wait blocks until it is reaped.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }

  // Sends one command and returns the answer with its id (empty after 20 s
  // or when the browser is gone).
  std::string send(const std::string& method, const std::string& params,
                   const std::string& session = "") {
    const int id = ++m_id;
    // The arguments are joined into the JSON unescaped, so params must already be a valid JSON
    // value.
    std::string message =
        "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
    if (!session.empty()) message += ",\"sessionId\":\"" + session + "\"";
    message += "}";
    // Added on its own because a NUL inside a string literal would end the text being appended and
    // so never reach the message.
    message.push_back('\0');
    // A short write counts as failure. A browser that has exited makes write() return -1 here,
    // since SIGPIPE is ignored.
    if (::write(m_in, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
      return "";
    }
    // The comma keeps id 1 from matching id 12: the tag {"id":1, is no prefix of {"id":12,. The
    // match relies on the answer beginning with its id.
    const std::string tag = "{\"id\":" + std::to_string(id) + ",";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Takes every complete message out of the buffer. Events and answers to other ids are
      // dropped, and an unfinished message stays until more bytes arrive.
      for (auto end = m_buffer.find('\0'); end != std::string::npos; end = m_buffer.find('\0')) {
        std::string one = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        if (one.rfind(tag, 0) == 0) return one;
      }
      pollfd p{m_out, POLLIN, 0};
      // The short timeout brings the loop back to its deadline check even when the browser stays
      // silent.
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(m_out, chunk, sizeof chunk);
      if (n <= 0) return "";
      m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return "";
  }

  // The string value of `key` in a message ("" when absent).
  static std::string value(const std::string& message, const std::string& key) {
    std::smatch m;
    // Finds the first occurrence at any depth and reads up to the next quote, so it suits plain
    // identifiers but would cut a value containing an escaped quote. Numbers and booleans are not
    // matched.
    if (std::regex_search(message, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) {
      return m[1].str();
    }
    return "";
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  int m_id = 0;
  // Bytes received but not yet used. They survive between calls, since one read may end in the
  // middle of a message or hold several.
  std::string m_buffer;
};

TEST_F(SandboxSession, TheDevicePageApprovesASignInInARealBrowser) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  Sandbox sandbox(sandboxLog(), {"--poll-interval", "1"});
  ASSERT_FALSE(sandbox.base().empty()) << sandbox.error();
  auto login = startLogin(sandbox.base());
  ASSERT_NE(login, nullptr);
  const std::string code = userCodeOf(*login);
  // Reading this line here also means that readAll() at the end starts with the third line.
  auto second = login->readLine(10s);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "Open " + sandbox.base() + "/device and enter the code.");

  // The directory must exist before the browser starts, because opening the log creates the file
  // but not its parent.
  fs::create_directories(home() / "browser");
  Browser browser(home() / "browser");
  // Two steps lead to the page: creating a target gives its id, and attaching to it gives the
  // session id that the later commands carry.
  const std::string target = Browser::value(
      browser.send("Target.createTarget", R"({"url":")" + sandbox.base() + "/device\"}"),
      "targetId");
  ASSERT_FALSE(target.empty()) << readFile(home() / "browser" / "chromium.log");
  const std::string session = Browser::value(
      browser.send("Target.attachToTarget", R"({"targetId":")" + target + R"(","flatten":true})"),
      "sessionId");
  ASSERT_FALSE(session.empty());
  // The expression is placed inside a JSON string without escaping, so it may use single quotes
  // but no double quotes or backslashes.
  auto evaluate = [&](const std::string& expression) {
    return browser.send("Runtime.evaluate",
                        R"({"returnByValue":true,"expression":")" + expression + "\"}", session);
  };
  // Bounded waits: the page loads, then the form's answer arrives.
  auto waitFor = [&](const std::string& expression, const std::string& expect) {
    for (int i = 0; i < 100; ++i) {
      const std::string answer = evaluate(expression);
      // Searches the raw JSON answer, so an error answer, for example while the page is changing,
      // just counts as not yet and leads to another try.
      if (answer.find(expect) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  // The form field is checked as well as the ready state, because a blank document can also be
  // complete. The double negation turns the element into a plain true or false.
  ASSERT_TRUE(
      waitFor("document.readyState === 'complete' && !!document.getElementById('user_code')",
              R"("value":true)"));
  evaluate("document.getElementById('user_code').value = '" + code +
           "'; document.querySelector('button[value=approve]').click(); true");
  // While there is no heading, the empty object makes the expression undefined instead of
  // throwing.
  EXPECT_TRUE(waitFor("(document.getElementById('heading') || {}).textContent", "Device approved"));

  auto status = login->wait(20s);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 0) << readFile(home() / "login.err");
  // Read after the process has ended, so this is all the output left after the two lines consumed
  // above.
  auto rest = login->readAll(5s);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(*rest, "Waiting for approval...\nLogged in.\n");
  const auto r = sorvo(sandbox.base(), {"auth", "status"});
  EXPECT_RUN(r, 0);
  EXPECT_THAT(r.out, StartsWith("Logged in as Robin Ashby (robin@larkspur.example)\n"));
}

// A second sandbox on a port that is taken fails at start, with one line,
// instead of sharing the port's requests with the first.
TEST(SandboxPort, APortInUseIsAFailureAtStart) {
  support::TestDirectory dir{"sorvo-sandbox-port"};
  // Port 0 lets the system pick a free port, and the number actually taken is then read from the
  // base address.
  Sandbox first((dir.path() / "first.log").string(), {"--port", "0"});
  std::smatch port;
  ASSERT_TRUE(std::regex_match(first.base(), port, std::regex("http://127\\.0\\.0\\.1:([0-9]+)")))
      << first.base() << first.error();
  const std::string number = port[1].str();
  // The 20 given to the sandbox is below the 30 s timeout, so a second sandbox that did start
  // would end by itself and fail the checks below.
  const auto second = support::runProgram({.program = binary("SORVO_SANDBOX"),
                                           .args = {"--port", number, "--exit-after", "20"},
                                           .env = {{"PATH", "/usr/bin:/bin"}},
                                           .timeout = 30s});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "sorvo-sandbox: cannot listen on 127.0.0.1:" + number + ": address already in use\n");
}

}  // namespace
}  // namespace sorvo
