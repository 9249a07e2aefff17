// An action environment for tests: output captured in strings, variables
// from a map, a fixed clock, a sleep that only watches the context, no
// browser, a configuration that records what is set, and tokens in memory.
// Tests replace any part of `env` they need.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/env.hpp"
#include "credentials/credentials.hpp"
#include "process/stream.hpp"

namespace sorvo::commands::testing {

using Variables = std::map<std::string, std::string, std::less<>>;

// Looks variables up in `vars`, which must outlive the lookup.
inline process::LookupEnv lookupIn(const Variables& vars) {
  return [&vars](std::string_view name) {
    auto it = vars.find(name);
    return it != vars.end() ? it->second : std::string();
  };
}

// The credential store's rules over two in-memory entries.
class MemoryStore final : public credentials::TokenStore {
 public:
  std::string envToken;  // what SORVO_TOKEN holds
  std::optional<std::string> access;
  std::optional<std::string> refresh;

  std::string FromEnv() override { return envToken; }
  errors::Result<std::string> AccessToken(const cancel::Context&) override {
    if (!envToken.empty()) return envToken;
    if (!access) return credentials::ErrNotLoggedIn;
    return *access;
  }
  errors::Result<std::string> RefreshToken(const cancel::Context&) override {
    if (!refresh) return credentials::ErrNotLoggedIn;
    return *refresh;
  }
  errors::Status Store(const std::string& a, const std::string& r,
                       const cancel::Context&) override {
    access = a;
    refresh = r;
    return {};
  }
  errors::Status Clear(const cancel::Context&) override {
    access.reset();
    refresh.reset();
    return {};
  }
};

class TestEnv {
 public:
  // Tokens come from `store` when given, else from the MemoryStore below.
  explicit TestEnv(credentials::TokenStore* store = nullptr)
      : env{
            .out = out,
            .err = err,
            .in = {.fd = -1,
                   .isTerminal = [] { return false; },
                   .isCharDevice = [] { return false; }},
            .lookupEnv = lookupIn(variables),
            .now = [this] { return now; },
            .sleep = [this](const cancel::Context& ctx,
                            std::chrono::milliseconds d) -> errors::Status {
              if (ctx.cancelled()) return cancel::ErrCancelled;
              now += d;
              return {};
            },
            .openBrowser = [](const std::string&) -> errors::Status {
              return errors::message("no browser in tests");
            },
            .config = {.load = [] { return errors::Result<config::Config>(config::Config{}); },
                       .set =
                           [this](const std::string& key, const std::string& value) {
                             configSets.emplace_back(key, value);
                             return errors::Status{};
                           },
                       .clear = [] { return errors::Status{}; }},
            .credentials = store != nullptr ? *store : memory,
        } {}
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  process::StringWriter out;
  process::StringWriter err;
  Variables variables;
  // The clock; the test sleep moves it on.
  Clock::time_point now = Clock::time_point(std::chrono::seconds(1'700'000'000));
  std::vector<std::pair<std::string, std::string>> configSets;
  MemoryStore memory;
  Env env;
};

}  // namespace sorvo::commands::testing
