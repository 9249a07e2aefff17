/*
 * Keeps one cancellation in two forms: an atomic flag to ask and an eventfd that wakes a poll. The
 * flag is set before the descriptor is written, so a woken waiter finds it set.
 */
#include "cancel/context.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace sorvo::cancel {

Context::Context() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Context::~Context() {
  if (m_fd >= 0) ::close(m_fd);
}

void Context::cancel() {
  if (m_cancelled.exchange(true)) return;
  if (m_fd >= 0) {
    const std::uint64_t one = 1;
    // Nobody reads the counter, so the descriptor stays readable for good.
    [[maybe_unused]] auto n = ::write(m_fd, &one, sizeof one);
  }
}

bool Context::cancelled() const { return m_cancelled.load(); }

int Context::fd() const { return m_fd; }

errors::Status Context::sleepFor(std::chrono::milliseconds duration) const {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (cancelled()) return ErrCancelled;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{m_fd, POLLIN, 0};
    // The cap keeps the value within an int; a wait of 150 s polls for 60, 60 and 30 s. Timeout,
    // signal and wake-up all return to the top, where cancellation is checked before the deadline.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (r < 0 && errno != EINTR) return errors::fromErrno(errno, "poll");
  }
}

}  // namespace sorvo::cancel
