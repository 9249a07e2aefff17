// The built sorvo-sandbox (SORVO_SANDBOX) as the service of an end-to-end
// test: on http on a port of 127.0.0.1 it picks itself, its base URL the
// first line it prints. It ends by itself after 300 s should a test leave
// it behind; destruction ends it at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/secret_process.hpp"

namespace sorvo::support {

class Sandbox {
 public:
  // Starts it with `flags`, its standard error appended to `logFile`, and
  // waits (20 s at most) for its base URL.
  Sandbox(const std::string& logFile, const std::vector<std::string>& flags);

  // Empty once it serves, else what went wrong.
  const std::string& error() const { return m_error; }
  // "http://127.0.0.1:<port>"; empty when it did not start.
  const std::string& base() const { return m_base; }

 private:
  std::unique_ptr<ChildProcess> m_process;
  std::string m_base;
  std::string m_error;
};

}  // namespace sorvo::support
