// The reading end of a FIFO for tests that have sorvo write through one.
#pragma once

#include <filesystem>
#include <string>

namespace sorvo::support {

// Opened without waiting for a writer, so a run under test finds a reader
// at the other end; closed when it goes.
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool opened() const { return m_fd >= 0; }
  // What writers have put in so far (up to 64 KiB, a pipe's buffer).
  std::string take();

 private:
  int m_fd;
};

}  // namespace sorvo::support
