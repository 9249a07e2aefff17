// HTTPS end to end: a local TLS server whose certificate comes from a
// throwaway CA. The transport trusts it only through SSL_CERT_FILE or
// SSL_CERT_DIR, as other programs on the platform do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.hpp"

namespace sorvo::api {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets or unsets environment variables for one scope, then puts back what
// was there before.
class EnvOverride {
 public:
  // Only the first call for a name saves the old value. Saving on every call would record this
  // object's own override, and the destructor would then put that back instead of the original.
  void set(const char* name, const std::optional<std::string>& value) {
    if (!m_saved.count(name)) {
      const char* old = ::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer getenv returned. A
      // null pointer is saved as nullopt, so an absent variable is unset again afterwards and not
      // left as an empty string.
      m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// A CA and a server certificate for 127.0.0.1 signed by it, made with the
// openssl tool in a temporary directory: the CA as one file, and as a
// directory of hashed names.
struct TestPki {
  fs::path dir;
  fs::path caFile, hashedDir, certFile, keyFile;

  // Empty on success, else what went wrong.
  std::string make() {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/sorvo-tls-XXXXXX";
    if (!::mkdtemp(tmpl)) return "mkdtemp failed";
    // Set only once the directory exists: the destructor takes an empty path to mean there is
    // nothing to remove.
    dir = tmpl;
    caFile = dir / "ca.pem";
    hashedDir = dir / "hashed";
    certFile = dir / "server.pem";
    keyFile = dir / "server.key";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before openssl reads it. The name is an IP entry because url() connects by
    // address.
    std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1\n"
                                         "basicConstraints=CA:FALSE\n"
                                         "extendedKeyUsage=serverAuth\n";
    fs::create_directory(hashedDir);
    const std::string d = dir.string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The order matters: the third step signs the request of the second with the key and
    // certificate of the first, and the last copies that certificate. Only hashed/ gets names made
    // by rehash; `dir` itself holds ca.pem under its plain name, which the unhashed case depends
    // on.
    const std::vector<std::string> steps = {
        "openssl req -x509 -new" + ec + " -keyout " + d + "/ca.key -out " + d +
            "/ca.pem -days 2 -subj /CN=sorvo-test-ca",
        "openssl req -new" + ec + " -keyout " + d + "/server.key -out " + d +
            "/server.csr -subj /CN=127.0.0.1",
        "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -set_serial 2 -days 2 -extfile " + d + "/server.ext -out " + d + "/server.pem",
        "cp " + d + "/ca.pem " + d + "/hashed/ && openssl rehash " + d + "/hashed",
    };
    for (const auto& step : steps) {
      // Each step appends its output to one log, and the first non-zero exit ends the run with the
      // whole log so far in the returned text.
      if (std::system((step + " >>" + d + "/log 2>&1").c_str()) != 0) {
        std::ifstream log(dir / "log");
        std::stringstream text;
        text << log.rdbuf();
        return "failed: " + step + "\n" + text.str();
      }
    }
    return {};
  }

  ~TestPki() {
    // With an error_code, remove_all reports a failure to delete without throwing, which would end
    // the program if it left a destructor.
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

class TransportTls : public ::testing::Test {
 protected:
  // Runs once for the suite, so its tests share one CA and one server certificate. A failure is
  // only stored here; SetUp checks it before it uses any of the files.
  static void SetUpTestSuite() {
    s_pki = new TestPki;
    s_pkiError = s_pki->make();
  }
  static void TearDownTestSuite() {
    delete s_pki;
    s_pki = nullptr;
  }

  void SetUp() override {
    // A failed assertion returns from SetUp and skips the test body, but TearDown still runs. That
    // is why TearDown checks both the server pointer and whether the thread was started.
    ASSERT_EQ(s_pkiError, "");
    m_server =
        std::make_unique<httplib::SSLServer>(s_pki->certFile.c_str(), s_pki->keyFile.c_str());
    ASSERT_TRUE(m_server->is_valid());
    m_server->Get("/user", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"id":"u1"})", "application/json");
    });
    // Binding here, before the thread starts, makes the port known to url() without any exchange
    // between threads.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(m_port, 0);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The server starts running on the other thread, so this polls for it: up to 10000 sleeps of 1
    // ms, at least ten seconds in all, before the assertion below fails.
    for (int i = 0; i < 10000 && !m_server->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(m_server->is_running());
  }

  void TearDown() override {
    // The stop has to precede the join, since the thread stays inside listen_after_bind until the
    // server is stopped. The join in turn has to precede the fixture's destruction, because the
    // thread uses `this`.
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/user"; }

  errors::Result<HttpResponse> get() const {
    HttpRequest req;
    req.Method = "GET";
    req.URL = url();
    cancel::Context ctx;
    // The client is built anew for each call, after the caller has changed the environment, so no
    // client is carried from one case to the next.
    return CurlHttpClient().send(ctx, req);
  }

  static TestPki* s_pki;
  static std::string s_pkiError;
  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  int m_port = 0;
};

TestPki* TransportTls::s_pki = nullptr;
std::string TransportTls::s_pkiError;

TEST_F(TransportTls, TrustComesFromTheCertificateVariables) {
  struct Case {
    const char* name;
    std::optional<std::string> file, dir;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"SSL_CERT_FILE names the CA", s_pki->caFile.string(), std::nullopt, true},
      {"SSL_CERT_DIR holds it under its hash", std::nullopt, s_pki->hashedDir.string(), true},
      {"neither", std::nullopt, std::nullopt, false},
      // Looked up by hash only: a CA under its own file name is not found.
      {"SSL_CERT_DIR holds it unhashed", std::nullopt, s_pki->dir.string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that the old values are back before the next case. Both
    // variables are set or unset in every case, which keeps a value from the surrounding
    // environment out of the result.
    EnvOverride env;
    env.set("SSL_CERT_FILE", c.file);
    env.set("SSL_CERT_DIR", c.dir);
    auto r = get();
    if (c.trusted) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->Status, 200);
      EXPECT_EQ(r->Body.view(), R"({"id":"u1"})");
    } else {
      // A rejected certificate has to surface as a failed send, not as a response with an error
      // status. The message is checked in two parts, the request prefix and the word
      // "certificate", so the wording between them is free.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), errors::Kind::Url);
      EXPECT_THAT(r.error().message(), StartsWith("Get \"" + url() + "\": "));
      EXPECT_THAT(r.error().message(), HasSubstr("certificate"));
    }
  }
}

}  // namespace
}  // namespace sorvo::api
