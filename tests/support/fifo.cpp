/*
 * Reads a FIFO without waiting for data, so an empty pipe, a failed open and a read error all come
 * back as an empty string.
 */
#include "support/fifo.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace sorvo::support {

FifoReader::FifoReader(const std::filesystem::path& fifo)
    : m_fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}

FifoReader::~FifoReader() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string FifoReader::take() {
  std::string out(64 << 10, '\0');
  const ssize_t n = m_fd < 0 ? -1 : ::read(m_fd, out.data(), out.size());
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace sorvo::support
