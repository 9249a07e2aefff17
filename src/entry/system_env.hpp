// The real environment of a run: descriptors 0, 1 and 2, the process's
// variables, the system clock, the session-bus keyring, the default HTTP
// transport.
#pragma once

#include <memory>

#include "commands/env.hpp"
#include "credentials/session_store.hpp"
#include "process/stream.hpp"
#include "trace/trace.hpp"

namespace sorvo::entry {

class SystemEnv {
 public:
  SystemEnv();
  SystemEnv(const SystemEnv&) = delete;
  SystemEnv& operator=(const SystemEnv&) = delete;

  commands::Env& env() { return m_env; }

 private:
  process::FdWriter m_out;
  process::FdWriter m_err;
  // Null unless SORVO_DEBUG asks for the trace.
  std::unique_ptr<trace::Trace> m_trace;
  credentials::SessionStore m_store;
  commands::Env m_env;
};

}  // namespace sorvo::entry
