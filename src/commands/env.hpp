// Everything an action may reach outside the process's memory, handed to it
// rather than reached for. The entry builds the real one once per run; tests
// build one over their own parts (see test_env.hpp).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "api/http_client.hpp"
#include "cancel/context.hpp"
#include "config/config.hpp"
#include "credentials/credentials.hpp"
#include "errors/result.hpp"
#include "process/stream.hpp"
#include "trace/trace.hpp"

namespace sorvo::commands {

// The configuration file: load it, set one dotted key, remove it.
struct ConfigAccess {
  std::function<errors::Result<config::Config>()> load;
  std::function<errors::Status(const std::string& key, const std::string& value)> set;
  std::function<errors::Status()> clear;
};

using Clock = std::chrono::system_clock;

struct Env {
  // Results and success messages; warnings, prompts and the failure line.
  process::Writer& out;
  process::Writer& err;
  process::Input in;
  // An environment variable, empty when unset.
  process::LookupEnv lookupEnv;
  std::function<Clock::time_point()> now;
  // Waits for the duration; fails with cancel::ErrCancelled as soon as the
  // context is cancelled.
  std::function<errors::Status(const cancel::Context&, std::chrono::milliseconds)> sleep;
  // Opens the URL in the user's browser without waiting for it.
  std::function<errors::Status(const std::string& url)> openBrowser;
  ConfigAccess config;
  credentials::TokenStore& credentials;
  // The transport of API clients; null means api::defaultHttpClient().
  api::HttpClient* http = nullptr;
  // The debug trace (SORVO_DEBUG) on `err`; null when tracing is off.
  trace::Trace* trace = nullptr;
};

}  // namespace sorvo::commands
