#include "sandbox/device_flow.hpp"

#include "sandbox/secrets.hpp"

namespace sorvo::sandbox {
namespace {

constexpr std::chrono::seconds kSlowDownStep{5};
// How long an expired code is still recognised (and answered expired_token)
// before it is forgotten.
constexpr std::chrono::minutes kRemembered{10};

}  // namespace

DeviceGrant DeviceFlow::start(TimePoint now) {
  forgetExpired(now);
  DeviceGrant grant{randomToken("sbx_dc_"), randomUserCode(), m_settings.lifetime.count(),
                    m_settings.interval.count()};
  m_entries[grant.deviceCode] =
      Entry{normalizeUserCode(grant.userCode), now + m_settings.lifetime, now, m_settings.interval};
  return grant;
}

PollResult DeviceFlow::poll(const std::string& deviceCode, TimePoint now) {
  auto it = m_entries.find(deviceCode);
  if (it == m_entries.end()) return PollResult::Unknown;
  Entry& e = it->second;
  if (now >= e.expires) return PollResult::Expired;
  const bool tooSoon = now - e.lastPoll < e.interval;
  e.lastPoll = now;
  if (tooSoon) {
    e.interval += kSlowDownStep;
    return PollResult::SlowDown;
  }
  if (m_settings.autoApprove && e.state == State::Pending) e.state = State::Approved;
  switch (e.state) {
    case State::Pending:
      return PollResult::Pending;
    case State::Denied:
      m_entries.erase(it);
      return PollResult::Denied;
    case State::Approved:
      m_entries.erase(it);
      return PollResult::Approved;
  }
  return PollResult::Unknown;
}

Decision DeviceFlow::decide(std::string_view typedUserCode, bool approve, TimePoint now) {
  const std::string code = normalizeUserCode(typedUserCode);
  for (auto& [deviceCode, e] : m_entries) {
    if (e.userCode != code) continue;
    if (now >= e.expires) return Decision::Expired;
    e.state = approve ? State::Approved : State::Denied;
    return Decision::Done;
  }
  return Decision::Unknown;
}

void DeviceFlow::forgetExpired(TimePoint now) {
  std::erase_if(m_entries, [&](const auto& kv) { return now >= kv.second.expires + kRemembered; });
}

}  // namespace sorvo::sandbox
