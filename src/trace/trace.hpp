// The debug trace that SORVO_DEBUG turns on: lines on standard error, each
// starting with kMarker, so `grep -v` removes them and the failure line
// stays the last. Whoever traces holds a `Trace*` that is null when tracing
// is off, so an untraced run does no work for it at all.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "process/stream.hpp"
#include "trace/redact.hpp"

namespace sorvo::trace {

inline constexpr std::string_view kMarker = "sorvo debug: ";

// Whether a value of SORVO_DEBUG turns tracing on: anything but the empty
// text, "0" and "false" (in any letter case).
bool enabledBy(std::string_view value);

class Trace {
 public:
  explicit Trace(process::Writer& err) : m_err(err) {}

  // One line: the marker, "* ", then `text` (what sorvo decided or learnt)
  // with its secrets hidden (redactText) and its control characters
  // escaped. A failed write is ignored: the trace never changes what a run
  // does.
  void note(std::string_view text);
  // A header line sent ("> ") or received ("< "), its secrets hidden.
  void header(std::string_view prefix, std::string_view line);
  // A body, `total` bytes long of which `shown` is the start: its secrets
  // hidden, one trace line per line of it, and the count of the bytes left
  // out when it was cut.
  void body(std::string_view prefix, std::string_view shown, std::size_t total);
  void body(std::string_view prefix, std::string_view whole) {
    body(prefix, cutBody(whole), whole.size());
  }

 private:
  void write(std::string_view prefix, std::string_view text);

  process::Writer& m_err;
  // The list path reads on threads of its own; a line goes out whole.
  std::mutex m_mutex;
};

// A trace on `err` when `debugValue` (the value of SORVO_DEBUG) turns it on,
// else null.
std::unique_ptr<Trace> traceFor(std::string_view debugValue, process::Writer& err);

}  // namespace sorvo::trace
