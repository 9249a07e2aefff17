/*
 * Starts a private bus and a Python service on it, and hands both over as one object once the
 * service has reported itself ready.
 */
#include "support/silent_secret_service.hpp"

namespace sorvo::support {

errors::Result<std::unique_ptr<SilentSecretService>> SilentSecretService::start() {
  using namespace std::chrono_literals;
  SORVO_TRY_ASSIGN(auto bus, PrivateBus::start());
  // Needs the running bus, whose environment() goes into the service's own.
  SORVO_TRY_ASSIGN(ChildProcess service,
                   ChildProcess::spawn({.argv = {"/usr/bin/python3",
                                                 secretScriptsDir() + "/silent_secret_service.py"},
                                        .env = cleanEnvironment(bus->environment()),
                                        .captureStdout = true}));
  // Consumes the greeting, so nextCall() later reads only what follows it.
  SORVO_TRY_ASSIGN(std::string line, service.readLine(10s));
  if (line != "ready") return errors::message("silent secret service said " + line);
  return std::unique_ptr<SilentSecretService>(
      new SilentSecretService(std::move(bus), std::move(service)));
}

}  // namespace sorvo::support
