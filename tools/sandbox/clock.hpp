// Time as the sandbox sees it: one wall clock for expiries and timestamps, so
// that tests can move it by hand.
#pragma once

#include <chrono>
#include <functional>

#include "json/timestamp.hpp"

namespace sorvo::sandbox {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

inline Clock systemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

// The instant in UTC, to the second.
inline json::Timestamp timestampOf(TimePoint t) {
  return json::Timestamp(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(), 0, 0);
}

}  // namespace sorvo::sandbox
