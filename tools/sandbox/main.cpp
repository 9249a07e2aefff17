// sorvo-sandbox: the service on 127.0.0.1 for trying sorvo end to end.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/options.hpp"
#include "sandbox/server.hpp"
#include "sandbox/service.hpp"

namespace {

using namespace std::chrono_literals;

// Waits for SIGINT, SIGTERM or the end of the lifetime, then stops the
// server; keeps asking until the server has really stopped (a stop that
// comes before the server runs would otherwise be lost).
void watch(sorvo::sandbox::HttpServer& server, const sigset_t& signals,
           std::chrono::seconds lifetime, const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  bool stopping = false;
  const timespec tick{0, 200 * 1000 * 1000};
  while (!done) {
    if (sigtimedwait(&signals, nullptr, &tick) > 0) stopping = true;
    if (lifetime.count() > 0 && std::chrono::steady_clock::now() >= deadline) stopping = true;
    if (stopping) server.stop();
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = sorvo::sandbox::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::fprintf(stderr, "sorvo-sandbox: %s\n", parsed.error().message().c_str());
    return 2;
  }
  const sorvo::sandbox::Options& options = *parsed;
  if (options.help) {
    std::fputs(sorvo::sandbox::kUsage, stdout);
    return 0;
  }

  // Every thread started from here on inherits the blocked signals; only the
  // watcher takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  sorvo::sandbox::Service service(options.settings);
  sorvo::sandbox::HttpServer server(service, options.log);
  auto port = server.bind(options.port);
  if (!port.ok()) {
    std::fprintf(stderr, "sorvo-sandbox: %s\n", port.error().message().c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(*port);
  service.setBaseUrl(base);
  std::printf("%s\n", base.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "sorvo-sandbox: serving at %s; sign in at %s/device%s\n", base.c_str(),
               base.c_str(), options.settings.device.autoApprove ? " (auto-approve)" : "");

  std::atomic<bool> done{false};
  std::thread watcher(watch, std::ref(server), std::cref(signals), options.exitAfter,
                      std::cref(done));
  server.run();
  done = true;
  watcher.join();
  return 0;
}
