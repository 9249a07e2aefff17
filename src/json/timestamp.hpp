// A point in time together with the UTC offset the service wrote it with, so
// that a timestamp re-encodes exactly as it arrived.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace sorvo::json {

class Timestamp {
 public:
  // Seconds from the Unix epoch to 0001-01-01T00:00:00Z, the zero timestamp.
  static constexpr std::int64_t kZeroUnixSeconds = -62135596800;

  // The zero timestamp.
  Timestamp() = default;
  // An instant (Unix seconds plus nanoseconds 0..999999999) written with the
  // given offset east of UTC in seconds.
  Timestamp(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds = 0)
      : m_seconds(unixSeconds), m_nanos(nanos), m_offset(offsetSeconds) {}

  // Parses an RFC 3339 date-time ("2024-03-01T12:00:00.5+02:00"); nullopt for
  // anything else. Fractions beyond nanoseconds are truncated.
  static std::optional<Timestamp> parse(std::string_view text);

  // RFC 3339 in the offset it was given: fraction without trailing zeros,
  // "Z" for a zero offset, else ±hh:mm.
  std::string format() const;
  void appendTo(std::string& out) const;

  std::int64_t unixSeconds() const { return m_seconds; }
  std::int32_t nanos() const { return m_nanos; }
  std::int32_t offsetSeconds() const { return m_offset; }

  // True for the instant 0001-01-01T00:00:00Z, whatever the offset.
  bool isZero() const { return m_seconds == kZeroUnixSeconds && m_nanos == 0; }

  // The broken-down time in the process's time zone (TZ); false when the C
  // library cannot represent it.
  bool toLocal(std::tm& out) const;
  // "YYYY-MM-DD" and "YYYY-MM-DD HH:MM" in the process's time zone.
  std::string localDate() const;
  std::string localDateTime() const;

  // Timestamps compare as instants: the same instant written with two
  // different offsets is equal.
  friend bool operator==(const Timestamp& a, const Timestamp& b) {
    return a.m_seconds == b.m_seconds && a.m_nanos == b.m_nanos;
  }
  friend std::weak_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
    if (auto c = a.m_seconds <=> b.m_seconds; c != 0) return c;
    return a.m_nanos <=> b.m_nanos;
  }

 private:
  std::int64_t m_seconds = kZeroUnixSeconds;
  std::int32_t m_nanos = 0;
  std::int32_t m_offset = 0;
};

}  // namespace sorvo::json
