#include "service.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/sorvo_user.hpp"

namespace sorvo::docs::testing {

namespace {

using namespace std::chrono_literals;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A port on 127.0.0.1 that was free a moment ago and has no listener.
errors::Result<int> closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return errors::fromErrno(errno, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  if (port == 0) return errors::message("no free port on 127.0.0.1");
  return port;
}

// The value of "key" in a flat JSON object of the sandbox's.
std::string field(const std::string& json, const std::string& key) {
  std::smatch match;
  const std::regex pattern("\"" + key + "\"\\s*:\\s*\"([^\"]*)\"");
  return std::regex_search(json, match, pattern) ? match[1].str() : "";
}

// An access token from the sandbox's device flow: it approves at the first
// poll, which must come an interval (a second) after the code.
errors::Result<std::string> signIn(const std::string& base) {
  httplib::Client client(base);
  client.set_connection_timeout(5s);
  client.set_read_timeout(5s);
  const auto code = client.Post("/auth/device/code");
  if (!code || code->status != 200) return errors::message("the sandbox gave no device code");
  const std::string device = field(code->body, "device_code");
  std::this_thread::sleep_for(1100ms);
  const auto tokens =
      client.Post("/auth/device/token", "{\"device_code\":\"" + device + "\"}", "application/json");
  if (!tokens || tokens->status != 200) return errors::message("the sandbox issued no token");
  std::string token = field(tokens->body, "access_token");
  if (token.empty()) return errors::message("no access_token in: " + tokens->body);
  return token;
}

// Both maps in one: `b`'s values win.
std::map<std::string, std::string> merged(std::map<std::string, std::string> a,
                                          const std::map<std::string, std::string>& b) {
  for (const auto& [name, value] : b) a[name] = value;
  return a;
}

}  // namespace

errors::Result<std::unique_ptr<CompletionService>> CompletionService::start() {
  std::unique_ptr<CompletionService> service(new CompletionService());
  // The build puts the sandbox beside sorvo.
  std::string program = variable("SORVO_SANDBOX");
  if (program.empty()) {
    program =
        (std::filesystem::path(variable("SORVO_BINARY")).parent_path() / "sorvo-sandbox").string();
  }
  auto sandbox = support::ChildProcess::spawn({
      .argv = {program, "--poll-interval", "1", "--auto-approve", "--exit-after", "600"},
      .env = support::cleanEnvironment({}),
      .captureStdout = true,
  });
  if (!sandbox.ok()) return sandbox.error();
  service->m_sandbox = std::make_unique<support::ChildProcess>(std::move(*sandbox));
  SORVO_TRY_ASSIGN(service->m_base, service->m_sandbox->readLine(20s));
  SORVO_TRY_ASSIGN(service->m_token, signIn(service->m_base));
  SORVO_TRY_ASSIGN(service->m_keyring, support::TestKeyring::start());
  SORVO_TRY_ASSIGN(service->m_refusingPort, closedPort());
  service->m_silent = std::make_unique<support::RawServer>(
      std::vector<support::RawReply>{{.bytes = "", .end = support::RawEnd::Stall}});
  return service;
}

std::string CompletionService::refusingBase() const {
  return "http://127.0.0.1:" + std::to_string(m_refusingPort);
}

std::map<std::string, std::string> CompletionService::shellEnvironment() const {
  const std::string binaryDir =
      std::filesystem::path(variable("SORVO_BINARY")).parent_path().string();
  return {
      {"PATH", binaryDir + ":/usr/bin:/bin"},
      {"SORVO_API_BASE", m_base},
      // The session bus of a keyring without tokens, so that no session
      // bus of this machine's is asked.
      {"DBUS_SESSION_BUS_ADDRESS", m_keyring->busAddress()},
  };
}

std::vector<IdentifierCase> identifierCases(const CompletionService& service) {
  const std::map<std::string, std::string> field{{"SORVO_TOKEN", service.token()},
                                                 {"SORVO_PROJECT", "prj_field"}};
  const std::map<std::string, std::string> noProject{{"SORVO_TOKEN", service.token()}};
  const std::vector<std::pair<std::string, std::string>> dispatchRequests{
      {"req_route_reorder", "Drag to reorder stops on a route"},
      {"req_export_csv", "Export the day's reports as CSV"},
      {"req_map_slow", "Map view is slow with more than 500 jobs"},
  };
  return {
      {"sorvo spec view ",
       field,
       {{"spec_signature_crash", "Fix: signature capture crash in landscape"},
        {"spec_barcode", "Barcode scanning for parts/serial numbers"}}},
      {"sorvo request regenerate req_d", field, {{"req_dark_mode", "Dark mode for night shifts"}}},
      {"sorvo spec view spec_barcode ", field, {}},
      // The project and the API base from the line, before the group, after
      // it and after the command, in both forms.
      {"sorvo --project prj_storefront spec info ",
       field,
       {{"spec_jp_address", "日本の住所ラベル / Japanese address labels"}}},
      {"sorvo request draft --project prj_dispatch ", field, dispatchRequests},
      {"sorvo request --project=prj_dispatch view ", field, dispatchRequests},
      {"sorvo --project=prj_dispatch source index ",
       field,
       {{"src_helpdesk", "Dispatch help desk"}}},
      {"sorvo spec lock --api-base " + service.base() + " spec_b",
       merged(field, {{"SORVO_API_BASE", service.refusingBase()}}),
       {{"spec_barcode", "Barcode scanning for parts/serial numbers"}}},
      // Workspaces and projects need no project.
      {"sorvo workspace switch ",
       noProject,
       {{"ws_larkspur", "Larkspur Labs"}, {"ws_harbor", "Harbor & Finch"}}},
      {"sorvo project switch ",
       noProject,
       {{"prj_field", "Field App"},
        {"prj_dispatch", "Dispatch Console"},
        {"prj_storefront", "Storefront"}}},
      // The value of --project, in both forms, wherever it stands; the API
      // base from the line.
      {"sorvo --project ",
       noProject,
       {{"prj_field", "Field App"},
        {"prj_dispatch", "Dispatch Console"},
        {"prj_storefront", "Storefront"}}},
      {"sorvo spec view --project prj_d", field, {{"prj_dispatch", "Dispatch Console"}}},
      {"sorvo request list --project=prj_s", field, {{"prj_storefront", "Storefront"}}},
      {"sorvo --api-base " + service.base() + " capture create --project prj_f",
       merged(noProject, {{"SORVO_API_BASE", service.refusingBase()}}),
       {{"prj_field", "Field App"}}},
      // Nothing where the list cannot be had: no project, signed out, a
      // token the service refuses, a refused connection, no answer.
      {"sorvo spec view ", noProject, {}},
      {"sorvo request view --project prj_field ", {}, {}},
      {"sorvo workspace switch ", {{"SORVO_TOKEN", "not-a-token"}}, {}},
      {"sorvo workspace switch ",
       merged(noProject, {{"SORVO_API_BASE", service.refusingBase()}}),
       {}},
      {"sorvo spec view --project prj_field ",
       merged(noProject, {{"SORVO_API_BASE", service.silentBase()}}),
       {}},
      {"sorvo --project ", {}, {}},
      {"sorvo --project ", merged(noProject, {{"SORVO_API_BASE", service.silentBase()}}), {}},
  };
}

std::map<std::string, std::string> environmentOf(const CompletionService& service,
                                                 const IdentifierCase& c) {
  return merged(service.shellEnvironment(), c.env);
}

}  // namespace sorvo::docs::testing
