// The device authorization grant as the service runs it: a device code for
// the polling program, a short user code for the person, a decision made on
// the /device page (or at once with auto-approval), and the polling rules:
// too fast answers slow_down and widens the interval by 5 s, a code past its
// lifetime answers expired_token. Not thread-safe: the service serialises
// every call.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "sandbox/clock.hpp"

namespace sorvo::sandbox {

struct DeviceSettings {
  std::chrono::seconds interval{5};
  std::chrono::seconds lifetime{900};
  bool autoApprove = false;  // approve every code at its first poll
};

struct DeviceGrant {
  std::string deviceCode;
  std::string userCode;
  std::int64_t expiresIn = 0;
  std::int64_t interval = 0;
};

enum class PollResult {
  Pending,
  SlowDown,
  Expired,
  Denied,
  Approved,  // the code is used up: later polls answer Unknown
  Unknown,
};

enum class Decision {
  Done,
  Unknown,  // no live code has this user code
  Expired,
};

class DeviceFlow {
 public:
  explicit DeviceFlow(DeviceSettings settings) : m_settings(settings) {}

  DeviceGrant start(TimePoint now);
  PollResult poll(const std::string& deviceCode, TimePoint now);
  // The person's answer for the code they typed (in any letter case, with or
  // without the dash). A code already decided can be decided again until it
  // is polled.
  Decision decide(std::string_view typedUserCode, bool approve, TimePoint now);

 private:
  enum class State { Pending, Approved, Denied };
  struct Entry {
    std::string userCode;  // normalised
    TimePoint expires;
    TimePoint lastPoll;  // the issue time until the first poll
    std::chrono::seconds interval;
    State state = State::Pending;
  };

  void forgetExpired(TimePoint now);

  DeviceSettings m_settings;
  std::map<std::string, Entry> m_entries;  // by device code
};

}  // namespace sorvo::sandbox
