/*
 * Runs openssl, squid, mitmdump and nginx as child processes for tests, each daemon on a loopback
 * port with a temp dir of its own. A constructor hands over to start(), and what fails there ends
 * up as text in m_error instead of being thrown. start() makes the directory, picks a port, sets
 * the daemon up to use both and then has startAccepting() poll until connections succeed. The
 * order matters: configuration files must be complete and closed before the daemon reads them, and
 * the sandbox must run before nginx is configured, because its URL goes into the nginx
 * configuration.
 */
#include "support/proxies.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/sorvo_user.hpp"

namespace sorvo::support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a daemon may take to start accepting; it is never waited for
// longer than that, and never less when it is quicker.
constexpr auto kStartLimit = 60s;

// A port of 127.0.0.1 that nobody listens on now.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The port stays zero in the bind call, which lets the kernel choose an unused one; getsockname
  // then reads the choice back. Any failed step leaves the result at 0.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// Makes one connection attempt and drops it at once. On loopback a port without a listener refuses
// immediately, so the caller can repeat this in a short loop.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Runs a shell command; empty on success, else the command and its output.
std::string shell(const std::string& command, const std::string& log) {
  // The parentheses make the redirection cover every part of a chained command such as "a && b",
  // not just the last one. The log is appended to, so a failure also shows the output of earlier
  // steps that shared it.
  if (std::system(("(" + command + ") >>" + log + " 2>&1").c_str()) == 0) return {};
  return "failed: " + command + "\n" + readFile(log);
}

// Turns the convention "an empty string means success" of shell() and Sandbox::error() into a
// Status, so that callers can pass it to SORVO_TRY.
errors::Status succeeded(const std::string& failure) {
  if (failure.empty()) return {};
  return errors::message(failure);
}

// Puts the directory on the heap so that its owner can start with a null pointer; the log getters
// test that pointer to see whether a directory was ever made.
errors::Result<std::unique_ptr<TempDir>> tempDir(const std::string& prefix) {
  SORVO_TRY_ASSIGN(TempDir dir, TempDir::create(prefix));
  return std::make_unique<TempDir>(std::move(dir));
}

// Starts a daemon, its output appended to `log`, and waits until `port`
// accepts (and `ready`, when given, exists). When it does not, the daemon
// is ended and the failure holds its log and then `moreLog`, if any.
errors::Result<std::unique_ptr<ChildProcess>> startAccepting(
    const std::string& what, std::vector<std::string> argv, const std::vector<std::string>& env,
    int port, const std::string& log, const std::string& moreLog = {}, const fs::path& ready = {}) {
  SORVO_TRY_ASSIGN(ChildProcess process,
                   ChildProcess::spawn(
                       {.argv = std::move(argv), .env = cleanEnvironment(env), .stderrFile = log}));
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  std::string failure;
  // Each round tries the port first, then looks for an early exit, then at the deadline. A daemon
  // that becomes ready in the last round therefore still counts as started, and one that dies is
  // reported at once instead of after 60 seconds.
  while (failure.empty()) {
    if (accepts(port) && (ready.empty() || fs::exists(ready))) {
      return std::make_unique<ChildProcess>(std::move(process));
    }
    // A wait of zero only polls: an ok result carries the exit status of a daemon that has already
    // ended.
    if (auto ended = process.wait(0ms); ended.ok()) {
      failure = what + " ended with status " + std::to_string(*ended) + ":\n";
    } else if (std::chrono::steady_clock::now() >= deadline) {
      failure = what + " did not accept on port " + std::to_string(port) + ":\n";
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  // Stopped before the logs are read, so that what the daemon writes while ending can still be in
  // the message.
  process.stop();
  return errors::message(failure + readFile(log) + (moreLog.empty() ? "" : readFile(moreLog)));
}

// Begins with a space because it is appended directly to "openssl req -new" and the like. With
// -nodes the key is written without a passphrase, so a daemon can load it unattended.
const std::string kEcKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

// The steps depend on each other: the second copies the ca.pem that the first has made, then has
// openssl add the hash-named link that a certificate directory is searched by. The loop stops at
// the first failure, which leaves that step's text in m_error; after a full run m_error is empty.
TestCa::TestCa(std::string dir) : m_dir(std::move(dir)) {
  const std::string log = m_dir + "/openssl.log";
  for (const std::string& step : {
           "openssl req -x509 -new" + kEcKey + " -keyout " + m_dir + "/ca.key -out " + m_dir +
               "/ca.pem -days 2 -subj /CN=sorvo-test-ca",
           "mkdir -p " + m_dir + "/hashed && cp " + m_dir + "/ca.pem " + m_dir +
               "/hashed/ && openssl rehash " + m_dir + "/hashed",
       }) {
    m_error = shell(step, log);
    if (!m_error.empty()) return;
  }
}

errors::Result<CertificateFiles> TestCa::issue(const std::string& name) const {
  const std::string base = m_dir + "/" + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // openssl reads the file through -extfile.
  std::ofstream(base + ".ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                  "basicConstraints=CA:FALSE\n"
                                  "extendedKeyUsage=serverAuth\n";
  const std::string log = m_dir + "/openssl.log";
  // Shared by all TestCa objects in the process and incremented before use: the first certificate
  // gets serial 101, the next 102. Within one process no CA therefore issues two certificates with
  // the same serial.
  static int serial = 100;
  for (const std::string& step : {
           "openssl req -new" + kEcKey + " -keyout " + base + ".key -out " + base +
               ".csr -subj /CN=127.0.0.1",
           "openssl x509 -req -in " + base + ".csr -CA " + m_dir + "/ca.pem -CAkey " + m_dir +
               "/ca.key -set_serial " + std::to_string(++serial) + " -days 2 -extfile " + base +
               ".ext -out " + base + ".pem",
       }) {
    if (auto failed = shell(step, log); !failed.empty()) return errors::message(failed);
  }
  return CertificateFiles{base + ".pem", base + ".key"};
}

// m_tls is taken from the options before start() runs, so url() has the right scheme whatever
// start() returns.
Squid::Squid(SquidOptions options) : m_tls(options.tls.has_value()) {
  if (auto started = start(options); !started.ok()) m_error = started.error().message();
}

errors::Status Squid::start(const SquidOptions& options) {
  SORVO_TRY_ASSIGN(m_dir, tempDir("sorvo-squid"));
  const std::string d = m_dir->path();
  m_port = freePort();
  const std::string listen = "127.0.0.1:" + std::to_string(m_port);
  std::ofstream conf(d + "/squid.conf");
  if (options.tls) {
    // Copies in the directory, so that the user squid runs as can read them.
    std::error_code failed;
    if (!fs::copy_file(options.tls->cert, d + "/proxy.pem", failed) ||
        !fs::copy_file(options.tls->key, d + "/proxy.key", failed)) {
      return errors::message("copy the proxy's certificate: " + failed.message());
    }
    conf << "https_port " << listen << " tls-cert=" << d << "/proxy.pem tls-key=" << d
         << "/proxy.key\n";
  } else {
    conf << "http_port " << listen << "\n";
  }
  conf << "pid_filename " << d << "/squid.pid\n"
       << "access_log stdio:" << d << "/access.log\n"
       << "cache_log " << d << "/cache.log\n"
       << "coredump_dir " << d << "\n"
       << "cache deny all\ncache_mem 0 MB\ncache_store_log none\nnetdb_filename none\n"
       << "pinger_enable off\nshutdown_lifetime 0 seconds\n";
  // Only root can switch to another user; otherwise squid keeps running as the user of the test,
  // who already owns the directory.
  if (::geteuid() == 0) conf << "cache_effective_user proxy\n";
  if (options.credentials) {
    const auto& [user, password] = *options.credentials;
    // Two writes form one htpasswd line: printf leaves "robin:" without a newline and openssl
    // appends the salted hash to it. The single quotes keep the shell from interpreting the user
    // and password.
    SORVO_TRY(
        succeeded(shell("printf '%s:' '" + user + "' >" + d + "/passwd && openssl passwd -apr1 '" +
                            password + "' >>" + d + "/passwd",
                        d + "/setup.log")));
    conf << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << d << "/passwd\n"
         << "auth_param basic realm sorvo-test\n"
         << "acl signed_in proxy_auth REQUIRED\n"
         << "http_access deny !signed_in\n";
  }
  // Squid applies the first http_access rule that matches, so this line must come after the
  // credentials rule. With credentials set, a request without valid ones is stopped by "deny
  // !signed_in" and never reaches "allow all".
  conf << (options.refuseAll ? "http_access deny all\n" : "http_access allow all\n");
  // Flushes the configuration to disk before squid is started on it.
  conf.close();
  // Comes after every file has been written, so the recursive change covers the configuration, the
  // certificate copies and the password file, and before the start, because squid must create its
  // logs here as the user proxy.
  if (::geteuid() == 0) SORVO_TRY(succeeded(shell("chown -R proxy:proxy " + d, d + "/setup.log")));
  // The service name names squid's shared memory segments (/dev/shm):
  // one of its own, or two proxies of parallel tests would share them.
  static int instances = 0;
  // The process id separates test programs running side by side and the counter separates proxies
  // within one program, giving names such as "sorvo4242x1" and "sorvo4242x2".
  const std::string service =
      "sorvo" + std::to_string(::getpid()) + "x" + std::to_string(++instances);
  // With -N squid stays in the foreground as the spawned process itself, so ending m_process ends
  // the proxy. Squid explains many startup errors only in cache.log, hence its place as the second
  // log of a failure.
  SORVO_TRY_ASSIGN(
      m_process,
      startAccepting("squid", {"/usr/sbin/squid", "-N", "-n", service, "-f", d + "/squid.conf"},
                     {"HOME=" + d}, m_port, d + "/squid.out", d + "/cache.log"));
  return {};
}

// Members are destroyed in reverse order of declaration, so m_process goes before the m_dir that
// the daemon writes to. Keep that order in the class.
Squid::~Squid() = default;

std::string Squid::url() const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

// User and password are inserted as they are: characters with a meaning in URLs, such as "@" or
// "/", must already be percent-encoded by the caller.
std::string Squid::url(const std::string& user, const std::string& password) const {
  return std::string(m_tls ? "https" : "http") + "://" + user + ":" + password +
         "@127.0.0.1:" + std::to_string(m_port);
}

std::string Squid::accessLog() const {
  return m_dir ? readFile(m_dir->path() + "/access.log") : "";
}

Mitmdump::Mitmdump(const std::string& upstreamCa) {
  if (auto started = start(upstreamCa); !started.ok()) m_error = started.error().message();
}

errors::Status Mitmdump::start(const std::string& upstreamCa) {
  SORVO_TRY_ASSIGN(m_dir, tempDir("sorvo-mitmdump"));
  const std::string d = m_dir->path();
  m_port = freePort();
  // Its flows go to standard output: into the log, unbuffered.
  const std::string log = d + "/flows.log";
  // The shell is there for the redirection, and exec replaces it with mitmdump, so that m_process
  // is the daemon and not a shell around it. caFile() is passed as the file to wait for: an open
  // port is not enough, since clients need the CA certificate that mitmdump writes on its first
  // start.
  SORVO_TRY_ASSIGN(m_process,
                   startAccepting("mitmdump",
                                  {"/bin/sh", "-c",
                                   "exec /usr/bin/mitmdump --listen-host 127.0.0.1 --listen-port " +
                                       std::to_string(m_port) + " --set confdir=" + d +
                                       "/conf --set ssl_verify_upstream_trusted_ca=" + upstreamCa +
                                       " >>" + log + " 2>&1"},
                                  {"HOME=" + d, "PYTHONUNBUFFERED=1"}, m_port, log, {}, caFile()));
  return {};
}

Mitmdump::~Mitmdump() = default;

std::string Mitmdump::url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

// Also called by start() itself, which works only because m_dir is set by then; without a
// directory the result is empty.
std::string Mitmdump::caFile() const {
  return m_dir ? m_dir->path() + "/conf/mitmproxy-ca-cert.pem" : "";
}

std::string Mitmdump::flowLog() const {
  return m_dir ? readFile(m_dir->path() + "/flows.log") : "";
}

SandboxBehindTls::SandboxBehindTls(const TestCa& ca, std::vector<std::string> sandboxFlags) {
  if (auto started = start(ca, sandboxFlags); !started.ok()) m_error = started.error().message();
}

errors::Status SandboxBehindTls::start(const TestCa& ca,
                                       const std::vector<std::string>& sandboxFlags) {
  SORVO_TRY_ASSIGN(m_dir, tempDir("sorvo-nginx"));
  const std::string d = m_dir->path();
  m_sandbox = std::make_unique<Sandbox>(d + "/sandbox.log", sandboxFlags);
  // A sandbox that failed to start ends the setup here, before a certificate is issued or nginx is
  // configured for it.
  SORVO_TRY(succeeded(m_sandbox->error()));
  m_httpUrl = m_sandbox->base();

  SORVO_TRY_ASSIGN(const CertificateFiles cert, ca.issue("nginx"));
  m_port = freePort();
  // The names with a dollar sign are nginx variables, filled in per request, so a log line reads
  // like "HTTP/2.0 GET /path 200". Passing $http_host on gives the sandbox the host and port that
  // the client asked for, not the address in proxy_pass. The temp paths keep nginx's working files
  // inside the directory.
  std::ofstream conf(d + "/nginx.conf");
  // One process that stays in the foreground: no user to switch to, no
  // daemon to find later.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n"
       << "  log_format brief '$server_protocol $request_method $request_uri $status';\n"
       << "  access_log " << d << "/access.log brief;\n"
       << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
       << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
       << "  scgi_temp_path " << d << "/scgi;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << m_port << " ssl http2;\n"
       << "    ssl_certificate " << cert.cert << ";\n    ssl_certificate_key " << cert.key << ";\n"
       << "    location / { proxy_pass " << m_httpUrl << "; proxy_set_header Host $http_host; }\n"
       << "  }\n}\n";
  conf.close();
  // The -e option sets the error log before the configuration has been read, so a mistake in the
  // configuration itself also lands in error.log and thus in the failure text.
  SORVO_TRY_ASSIGN(m_nginx, startAccepting("nginx",
                                           {"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf",
                                            "-e", d + "/error.log"},
                                           {}, m_port, d + "/nginx.out", d + "/error.log"));
  return {};
}

// Reverse declaration order ends nginx first, then the sandbox it forwards to, and drops the
// directory last.
SandboxBehindTls::~SandboxBehindTls() = default;

std::string SandboxBehindTls::httpsUrl() const {
  return "https://127.0.0.1:" + std::to_string(m_port);
}

std::string SandboxBehindTls::accessLog() const {
  return m_dir ? readFile(m_dir->path() + "/access.log") : "";
}

}  // namespace sorvo::support
