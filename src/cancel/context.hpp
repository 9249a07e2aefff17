// The cancellation context of one run: cancelled once (by the first SIGINT or
// SIGTERM), watched by every wait and HTTP transfer of the running command.
#pragma once

#include <atomic>
#include <chrono>

#include "errors/error.hpp"
#include "errors/result.hpp"

namespace sorvo::cancel {

// The failure of a wait that the context cut short.
inline const errors::Error ErrCancelled = errors::sentinel("interrupted");

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Cancels the context; later calls do nothing. Safe from any thread.
  void cancel();
  bool cancelled() const;

  // A descriptor that becomes readable (and stays so) once the context is
  // cancelled, for poll()-style waits: curl_multi_poll, sd_bus_wait, stdin.
  int fd() const;

  // Waits for `duration` or the cancellation, whichever comes first; fails
  // with ErrCancelled in the second case.
  errors::Status sleepFor(std::chrono::milliseconds duration) const;

 private:
  std::atomic<bool> m_cancelled{false};
  int m_fd = -1;
};

}  // namespace sorvo::cancel
