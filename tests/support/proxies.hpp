// Real peers between sorvo and the service, for the end-to-end tests: squid
// (a forward proxy: CONNECT for https, plain forwarding for http, basic
// credentials, a refusal, and TLS on its own port), mitmdump (intercepts TLS
// with a CA of its own and speaks HTTP/2 on both sides), and the sandbox
// served over https by nginx with a certificate of a throwaway CA.
//
//   support::TestCa ca("/tmp/dir");                 // ca.pem, made by openssl
//   support::SandboxBehindTls service(ca, {"--auto-approve"});
//   support::Squid squid({.credentials = {{"robin", "s3cret"}}});
//   ASSERT_EQ(squid.error(), "");
//   env["https_proxy"] = squid.url("robin", "s3cret");
//   env["SSL_CERT_FILE"] = ca.caFile();
//   ... run sorvo against service.httpsUrl() ...
//   EXPECT_THAT(squid.accessLog(), HasSubstr("CONNECT 127.0.0.1:"));
//
// Each daemon runs from a temp dir of its own with its own configuration,
// pid file and logs, on a free port of 127.0.0.1; nothing of the machine's
// own setup is read or written and no system service is started. Starting
// waits (bounded) until the port accepts; error() tells what went wrong,
// with the daemon's log. Destruction ends the daemon's process group.
// Needs the Debian packages squid, mitmproxy, nginx and openssl. As root,
// squid drops to the user "proxy": its directory is handed to that user.
// The daemons' own probes of the port show in their logs as connections
// that sent nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/result.hpp"
#include "support/sandbox.hpp"
#include "support/secret_process.hpp"

namespace sorvo::support {

// A certificate and its key, as PEM files.
struct CertificateFiles {
  std::string cert;
  std::string key;
};

// A throwaway CA in `dir` (which must exist), made with the openssl tool.
class TestCa {
 public:
  explicit TestCa(std::string dir);
  // Empty when the CA was made, else what failed.
  const std::string& error() const { return m_error; }
  // The CA's certificate (PEM), for SSL_CERT_FILE.
  std::string caFile() const { return m_dir + "/ca.pem"; }
  // A directory holding the CA under its hashed name, for SSL_CERT_DIR.
  std::string hashedDir() const { return m_dir + "/hashed"; }
  // A server certificate for 127.0.0.1 and localhost, signed by the CA, in
  // `name`.pem and `name`.key.
  errors::Result<CertificateFiles> issue(const std::string& name) const;

 private:
  std::string m_dir;
  std::string m_error;
};

struct SquidOptions {
  // Every request is answered 403 (http_access deny all).
  bool refuseAll = false;
  // User and password that the proxy asks for (basic auth through
  // basic_ncsa_auth and an htpasswd file made with openssl; neither may
  // hold a single quote); none: it asks for nothing.
  std::optional<std::pair<std::string, std::string>> credentials;
  // When given, the proxy speaks TLS on its port with this certificate.
  std::optional<CertificateFiles> tls;
};

class Squid {
 public:
  explicit Squid(SquidOptions options = {});
  ~Squid();
  Squid(const Squid&) = delete;
  Squid& operator=(const Squid&) = delete;

  // Empty once the proxy accepts connections.
  const std::string& error() const { return m_error; }
  // "http://127.0.0.1:<port>" ("https://" with TLS), optionally with
  // credentials in it.
  std::string url() const;
  std::string url(const std::string& user, const std::string& password) const;
  // What the proxy has logged of the requests so far, one line each.
  std::string accessLog() const;

 private:
  errors::Status start(const SquidOptions& options);

  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<ChildProcess> m_process;
  bool m_tls = false;
  int m_port = 0;
  std::string m_error;
};

// mitmdump in its regular (forward proxy) mode. It makes its CA in its own
// confdir at the first start; clients trust it through caFile(). Upstream
// servers are verified against `upstreamCa` (a PEM file).
class Mitmdump {
 public:
  explicit Mitmdump(const std::string& upstreamCa);
  ~Mitmdump();
  Mitmdump(const Mitmdump&) = delete;
  Mitmdump& operator=(const Mitmdump&) = delete;

  const std::string& error() const { return m_error; }
  std::string url() const;
  // The certificate of mitmdump's own CA.
  std::string caFile() const;
  // mitmdump's log: one line per flow ("GET https://... HTTP/2.0").
  std::string flowLog() const;

 private:
  errors::Status start(const std::string& upstreamCa);

  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<ChildProcess> m_process;
  int m_port = 0;
  std::string m_error;
};

// sorvo-sandbox (SORVO_SANDBOX) on http, with nginx in front of it serving
// https (HTTP/2 and HTTP/1.1) under a certificate from `ca`.
class SandboxBehindTls {
 public:
  SandboxBehindTls(const TestCa& ca, std::vector<std::string> sandboxFlags);
  ~SandboxBehindTls();
  SandboxBehindTls(const SandboxBehindTls&) = delete;
  SandboxBehindTls& operator=(const SandboxBehindTls&) = delete;

  const std::string& error() const { return m_error; }
  // The sandbox itself: "http://127.0.0.1:<port>".
  const std::string& httpUrl() const { return m_httpUrl; }
  // nginx in front of it: "https://127.0.0.1:<port>".
  std::string httpsUrl() const;
  // nginx's access log: "<protocol> <method> <uri> <status>" per request.
  std::string accessLog() const;

 private:
  errors::Status start(const TestCa& ca, const std::vector<std::string>& sandboxFlags);

  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<Sandbox> m_sandbox;
  std::unique_ptr<ChildProcess> m_nginx;
  std::string m_httpUrl;
  int m_port = 0;
  std::string m_error;
};

}  // namespace sorvo::support
