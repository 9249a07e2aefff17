/*
 * Connects an Env to the real process: its standard streams, variables, clock, browser,
 * configuration and credential store.
 */
#include "entry/system_env.hpp"

#include <unistd.h>

#include "browser/browser.hpp"
#include "config/config.hpp"

namespace sorvo::entry {

// Members are initialised in declaration order, so m_env, declared last, receives writers and a
// store that are already constructed.
SystemEnv::SystemEnv()
    : m_out(STDOUT_FILENO, "/dev/stdout"),
      m_err(STDERR_FILENO, "/dev/stderr"),
      m_store(process::getEnv),
      m_env{
          .out = m_out,
          .err = m_err,
          .in = process::standardInput(),
          .lookupEnv = process::getEnv,
          .now = [] { return commands::Clock::now(); },
          .sleep = [](const cancel::Context& ctx,
                      std::chrono::milliseconds duration) { return ctx.sleepFor(duration); },
          .openBrowser = browser::OpenURL,
          .config = {.load = config::Load, .set = config::Set, .clear = config::Clear},
          .credentials = m_store,
          .http = nullptr,
      } {}

}  // namespace sorvo::entry
