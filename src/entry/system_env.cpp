/*
 * Wires the process's real streams, variables, clock, browser, configuration and credential store
 * into the one commands::Env that commands receive.
 */
#include "entry/system_env.hpp"

#include <unistd.h>

#include "browser/browser.hpp"
#include "config/config.hpp"

namespace sorvo::entry {

// Members are initialised in the order the class declares them, and that order matters here: the
// trace takes m_err, the store takes the trace pointer, and m_env takes all of them. The load
// lambda holds a raw pointer into m_trace.
SystemEnv::SystemEnv()
    : m_out(STDOUT_FILENO, "/dev/stdout"),
      m_err(STDERR_FILENO, "/dev/stderr"),
      m_trace(trace::traceFor(process::getEnv("SORVO_DEBUG"), m_err)),
      m_store(process::getEnv, m_trace.get()),
      m_env{
          .out = m_out,
          .err = m_err,
          .in = process::standardInput(),
          .lookupEnv = process::getEnv,
          .now = [] { return commands::Clock::now(); },
          .sleep = [](const cancel::Context& ctx,
                      std::chrono::milliseconds duration) { return ctx.sleepFor(duration); },
          .openBrowser = browser::OpenURL,
          .config = {.load = [trace = m_trace.get()] { return config::loadTraced(trace); },
                     .set = config::Set,
                     .clear = config::Clear},
          .credentials = m_store,
          .http = nullptr,
          .trace = m_trace.get(),
      } {}

}  // namespace sorvo::entry
