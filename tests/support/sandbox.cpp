/*
 * Starts the program named by SORVO_SANDBOX in the constructor and takes the first line it prints
 * as the base URL. Each failure ends the constructor early with m_error set and m_base still
 * empty.
 */
#include "support/sandbox.hpp"

#include <chrono>
#include <cstdlib>

namespace sorvo::support {

using namespace std::chrono_literals;

Sandbox::Sandbox(const std::string& logFile, const std::vector<std::string>& flags) {
  const char* program = std::getenv("SORVO_SANDBOX");
  if (program == nullptr) {
    m_error = "SORVO_SANDBOX names no binary";
    return;
  }
  std::vector<std::string> argv = {program, "--exit-after", "300"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  auto spawned = ChildProcess::spawn(
      {.argv = argv, .env = cleanEnvironment({}), .captureStdout = true, .stderrFile = logFile});
  if (!spawned.ok()) {
    m_error = spawned.error().message();
    return;
  }
  // Stored before the first read, so a program that prints nothing in time is still ended with
  // this object.
  m_process = std::make_unique<ChildProcess>(std::move(*spawned));
  auto line = m_process->readLine(20s);
  if (!line.ok()) {
    m_error = "the sandbox printed no base URL: " + line.error().message();
    return;
  }
  m_base = *line;
}

}  // namespace sorvo::support
