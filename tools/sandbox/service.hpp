// The sandbox's service: every endpoint of the API, the device page, and the
// rules that hold them together (the bearer token on every resource call,
// 404 for unknown paths, 405 for a known path with another method). HTTP
// stays outside: a Call comes in, a Reply goes out. Safe to call from
// several threads; calls are handled one at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sandbox/clock.hpp"
#include "sandbox/device_flow.hpp"
#include "sandbox/exchange.hpp"
#include "sandbox/store.hpp"
#include "sandbox/tokens.hpp"

namespace sorvo::sandbox {

struct Settings {
  DeviceSettings device;
  std::chrono::seconds tokenTtl{3600};
  // Generated requests added to the "Firehose" project, for benchmarks.
  std::size_t generatedRequests = 0;
};

class Service {
 public:
  explicit Service(const Settings& settings, Clock clock = systemClock());

  // The address the service is reached at ("http://127.0.0.1:8080"), from
  // which the device page's address is made.
  void setBaseUrl(std::string baseUrl);

  Reply handle(const Call& call);

 private:
  Reply route(const Call& call);
  Reply resource(const Call& call, TimePoint now);
  Reply deviceCode(TimePoint now);
  Reply deviceToken(const Call& call, TimePoint now);
  Reply refreshToken(const Call& call, TimePoint now);
  Reply logout(const Call& call);
  Reply devicePage(const Call& call, TimePoint now);
  Reply tokens(const TokenPair& pair) const;
  // Nothing when the bearer token is good, else the 401 to send.
  std::optional<Reply> unauthorized(const Call& call, TimePoint now) const;

  std::mutex m_mutex;
  Clock m_clock;
  std::string m_baseUrl;
  Store m_store;
  TokenStore m_tokens;
  DeviceFlow m_devices;
  // Bodies of GET answers by target, valid while the store has not changed:
  // a list of a hundred thousand requests is encoded once, not per call.
  std::map<std::string, Reply> m_cache;
  std::uint64_t m_cacheGeneration = 0;
};

}  // namespace sorvo::sandbox
