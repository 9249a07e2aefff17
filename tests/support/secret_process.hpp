// Child processes and temp directories for the keyring fixtures.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.hpp"

namespace sorvo::support {

// A fresh directory under the temp dir, removed with its contents on
// destruction.
class TempDir {
 public:
  static errors::Result<TempDir> create(const std::string& prefix);
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir();

  const std::string& path() const { return m_path; }

 private:
  explicit TempDir(std::string path) : m_path(std::move(path)) {}
  std::string m_path;
};

// A running program in a process group of its own; destruction ends the
// whole group (SIGTERM, then SIGKILL) and reaps the program.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::vector<std::string> env;           // the complete environment, "NAME=value"
    std::optional<std::string> stdinFile;   // else /dev/null
    bool captureStdout = false;             // else /dev/null
    std::optional<std::string> stderrFile;  // appended to; else inherited
  };

  static errors::Result<ChildProcess> spawn(const Options& options);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const { return m_pid; }

  // The next line of captured standard output (without its newline); fails
  // at end of output or after `timeout`.
  errors::Result<std::string> readLine(std::chrono::milliseconds timeout);
  // All remaining captured output, up to end of output or `timeout`.
  errors::Result<std::string> readAll(std::chrono::milliseconds timeout);
  // Waits up to `timeout` for the program to end; its exit status, or -1
  // when it ended by a signal.
  errors::Result<int> wait(std::chrono::milliseconds timeout);
  // Ends the process group now and reaps the program.
  void stop();

 private:
  ChildProcess(pid_t pid, int out) : m_pid(pid), m_out(out) {}
  errors::Status fill(std::chrono::steady_clock::time_point deadline, bool& eof);

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
  bool m_reaped = false;
};

// Writes `text` to the file at `path`, replacing what it held.
errors::Status writeFile(const std::string& path, const std::string& text);

// The environment a test's helper programs start with: PATH and nothing
// else from this process, plus `extra` ("NAME=value").
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra);

// Runs a program to its end (at most `timeout`) and returns its standard
// output; a non-zero exit status is a failure.
errors::Result<std::string> outputOf(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env,
                                     std::chrono::milliseconds timeout);

}  // namespace sorvo::support
