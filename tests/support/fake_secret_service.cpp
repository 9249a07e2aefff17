/*
 * Starts the Python service as a child process on its own bus, hands it a log file in a temporary
 * directory and reads that log back on request. A step that fails ends start() with its error.
 */
#include "support/fake_secret_service.hpp"

#include <fstream>

namespace sorvo::support {

errors::Result<std::unique_ptr<FakeSecretService>> FakeSecretService::start(
    const std::vector<std::string>& options) {
  using namespace std::chrono_literals;
  SORVO_TRY_ASSIGN(auto bus, PrivateBus::start());
  SORVO_TRY_ASSIGN(TempDir dir, TempDir::create("sorvo-fake-secrets"));
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   secretScriptsDir() + "/fake_secret_service.py", "--log",
                                   dir.path() + "/calls.log"};
  argv.insert(argv.end(), options.begin(), options.end());
  SORVO_TRY_ASSIGN(
      ChildProcess service,
      ChildProcess::spawn(
          {.argv = argv, .env = cleanEnvironment(bus->environment()), .captureStdout = true}));
  SORVO_TRY_ASSIGN(std::string line, service.readLine(10s));
  // The script's first line is the ready signal; anything else it prints there comes back as the
  // error.
  if (line != "ready") return errors::message("fake secret service said " + line);
  return std::unique_ptr<FakeSecretService>(
      new FakeSecretService(std::move(bus), std::move(dir), std::move(service)));
}

std::vector<std::string> FakeSecretService::calls() const {
  std::vector<std::string> lines;
  // Reads the log afresh on each call; a log that cannot be opened gives an empty list.
  std::ifstream in(m_dir.path() + "/calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace sorvo::support
