// The process's own standard streams and environment, as the actions reach
// them: writers that report a failed write, standard input with its two
// tests, and the environment lookup.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace sorvo::process {

// Where output goes. A write either takes the whole buffer or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual errors::Status write(std::string_view bytes) = 0;
  // The descriptor the bytes go to, or -1 when they go elsewhere (a buffer):
  // a writer on a terminal can be asked for the terminal's size.
  virtual int fd() const { return -1; }
};

// Writes to a file descriptor with write(2), retrying after EINTR and
// partial writes and waiting out EAGAIN on a non-blocking descriptor. A
// failure is an Os error named after `name`: "write /dev/stdout: broken pipe".
class FdWriter final : public Writer {
 public:
  FdWriter(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
  errors::Status write(std::string_view bytes) override;
  int fd() const override { return m_fd; }

 private:
  int m_fd;
  std::string m_name;
};

// Collects everything written, for tests; or, once `failure` is set, fails
// every write with it and keeps nothing.
class StringWriter final : public Writer {
 public:
  errors::Status write(std::string_view bytes) override {
    if (failure) return *failure;
    text.append(bytes);
    return {};
  }
  std::string text;
  std::optional<errors::Error> failure;
};

// Standard input: its descriptor and whether it is a terminal or, more
// broadly, a character device (a terminal, /dev/null).
struct Input {
  int fd = 0;
  std::function<bool()> isTerminal;
  std::function<bool()> isCharDevice;
};

// The real standard input, descriptor 0.
Input standardInput();

// The value of an environment variable; empty when unset.
using LookupEnv = std::function<std::string(std::string_view name)>;

// LookupEnv over the process's own environment.
std::string getEnv(std::string_view name);

}  // namespace sorvo::process
